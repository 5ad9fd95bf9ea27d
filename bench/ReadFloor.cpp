// The read floor: what merely reading a recording costs, the least that `kestrola detect` can
// take on it. Reads the file with libsndfile as float, 1024 frames at a time, and does nothing
// else with the samples but add them up, so the reads cannot be left out.
//   read_floor FILE
#include <sndfile.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_floor FILE\n");
        return 2;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "read_floor: cannot read '%s': %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    constexpr sf_count_t blockFrames = 1024;
    std::vector<float> block(static_cast<std::size_t>(blockFrames * info.channels));
    double sum = 0;
    sf_count_t frames = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(file, block.data(), blockFrames);
        if (got <= 0)
            break;
        frames += got;
        sum += block[0];
    }
    sf_close(file);
    std::printf("%lld frames (%g)\n", static_cast<long long>(frames), sum);
    return 0;
}
