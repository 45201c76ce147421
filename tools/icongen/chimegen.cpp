// Writes the default alert sound: a short two-tone chime (A5 then E5, each a soft
// bell tone with a quick attack and an exponential decay), 16-bit mono PCM WAV.
// With "bell" after the file name: one bright bell strike (D6 over D7) instead.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr double pi = 3.14159265358979323846;

void addTone(std::vector<double>& buf, double start, double freq, double length, double gain)
{
    const int first = int(start * rate);
    const int count = int(length * rate);
    if (buf.size() < size_t(first + count))
        buf.resize(first + count, 0.0);
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        const double attack = std::min(1.0, t / 0.006);
        const double decay = std::exp(-t * 4.5);
        const double tail = std::min(1.0, (length - t) / 0.05); // fade to silence
        const double v = std::sin(2 * pi * freq * t) + 0.35 * std::sin(2 * pi * 2 * freq * t) * std::exp(-t * 6) +
                         0.12 * std::sin(2 * pi * 3 * freq * t) * std::exp(-t * 9);
        buf[first + i] += gain * attack * decay * tail * v;
    }
}

void put16(std::FILE* f, uint16_t v) { std::fputc(v & 0xff, f); std::fputc(v >> 8, f); }
void put32(std::FILE* f, uint32_t v) { put16(f, v & 0xffff); put16(f, v >> 16); }

} // namespace

int main(int argc, char** argv)
{
    const bool bell = argc == 3 && std::string(argv[2]) == "bell";
    if (argc != 2 && !bell) {
        std::fprintf(stderr, "usage: chimegen <output.wav> [bell]\n");
        return 2;
    }
    std::vector<double> buf;
    if (bell) {
        addTone(buf, 0.0, 1174.66, 1.1, 0.5);
        addTone(buf, 0.0, 2349.32, 0.8, 0.12);
    } else {
        addTone(buf, 0.0, 880.0, 0.55, 0.45);
        addTone(buf, 0.28, 659.25, 0.75, 0.45);
    }
    double peak = 0;
    for (double v : buf)
        peak = std::max(peak, std::fabs(v));
    const double scale = peak > 0 ? 0.7 / peak : 0;

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const uint32_t dataBytes = uint32_t(buf.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1); // PCM
    put16(f, 1); // mono
    put32(f, rate);
    put32(f, rate * 2);
    put16(f, 2);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, dataBytes);
    for (double v : buf)
        put16(f, uint16_t(int16_t(std::lround(v * scale * 32767))));
    return std::fclose(f) == 0 ? 0 : 1;
}
