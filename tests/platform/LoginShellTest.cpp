#include "platform/linux/LoginShell.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kestrola {
namespace {

// The password database read another way: getent's line for this user, whose last field is the
// login shell.
TEST(LoginShell, IsTheShellThePasswordDatabaseNamesForThisUser) {
    QProcess getent;
    getent.start(QStringLiteral("getent"),
                 {QStringLiteral("passwd"), QString::number(static_cast<qulonglong>(getuid()))});
    ASSERT_TRUE(getent.waitForFinished(10000));
    ASSERT_EQ(getent.exitCode(), 0) << "this user has no entry";
    const QString line = QString::fromLocal8Bit(getent.readAllStandardOutput()).trimmed();
    ASSERT_EQ(line.count(QLatin1Char(':')), 6) << line.toStdString();
    EXPECT_EQ(loginShell(), line.section(QLatin1Char(':'), 6));
}

} // namespace
} // namespace kestrola
