// Pronunciations of the en-us dictionary as speakers of non-rhotic accents say them.

#include "language/AccentVariants.h"

#include <gtest/gtest.h>

namespace kestrola::test {
namespace {

TEST(AccentVariants, DropsTheRAfterAVowelThatNoVowelFollows) {
    const struct {
        const char* word;
        const char* phones;
        const char* nonRhotic;
    } cases[] = {
        {"start", "S T AA R T", "S T AA T"},
        {"car", "K AA R", "K AA"},
        {"never", "N EH V ER", "N EH V AH"},
        {"terminal", "T ER M AH N AH L", "T AH M AH N AH L"},
        {"firefox", "F AY ER F AO K S", "F AY AH F AO K S"},
        {"thunderbird", "TH AH N D ER B ER D", "TH AH N D AH B AH D"},
        // An R or ER before a vowel is said, as is an R after a consonant or at the start.
        {"forest", "F AO R AH S T", "F AO R AH S T"},
        {"interest", "IH N T ER AH S T", "IH N T ER AH S T"},
        {"street", "S T R IY T", "S T R IY T"},
        {"red", "R EH D", "R EH D"},
        {"files", "F AY L Z", "F AY L Z"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccentVariants::nonRhotic(QString::fromLatin1(c.phones)),
                  QString::fromLatin1(c.nonRhotic))
            << c.word;
    }
}

} // namespace
} // namespace kestrola::test
