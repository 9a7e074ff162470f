// The screenshot path of an observation, from the captured RGBA frame to
// the reply line (PNG within the 900,000-byte budget, Base64, the reply's
// JSON), against libpng encoding the same frame at its default settings and
// at level 1 with the "up" filter on every row. All contenders take turns
// on the same images in one run; the medians and the ratios are printed,
// of the time on the clock and of the processor time the thread used (the
// fairer figure on a machine that other work keeps busy).
//
//   build/bench/screenshot_bench [REPETITIONS]     (default 7)
#include "LibpngEncoder.h"
#include "ScreenshotImages.h"

#include "protocol/Envelope.h"
#include "windows/Base64.h"
#include "windows/PngEncoding.h"
#include "windows/WindowScreenshot.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using quillonix::platform::PixelImage;

struct Image {
    std::string name;
    std::optional<quillonix::CapturedImage> captured;
    quillonix::platform::Rect bounds;  // the window in points: half the pixels, as on a 2x screen
    std::vector<std::uint8_t> png;     // the image's own PNG, for timing Base64 and the reply alone
};

struct Outcome {
    std::size_t bytes = 0;  // the PNG's size
    int width = 0;          // the PNG's width
};

// The reply line of a getAppState that carries this screenshot outcome.
Outcome replyLine(quillonix::ScreenshotOutcome outcome) {
    const int width = outcome.screenshot ? outcome.screenshot->width : 0;
    nlohmann::json result{
        {"snapshot", {{"id", "bench"}, {"treeText", "..."}}},
        {"screenshotStatus", quillonix::screenshotStatusJSON(outcome.status, outcome.engine, 1)},
        {"screenshot", quillonix::screenshotPayloadJSON(std::move(outcome.screenshot))},
    };
    std::optional<std::string> line = quillonix::serializeReply(quillonix::successEnvelope(1, std::move(result)));
    if (!line) {
        std::fprintf(stderr, "screenshot_bench: the reply could not be written\n");
        std::exit(1);
    }
    line->push_back('\n');
    return Outcome{line->size(), width};
}

// What getAppState does with a capture after the tree is read, up to the
// bytes of the reply line.
Outcome productPath(const Image& image) {
    return replyLine(quillonix::screenshotOutcome(true, true, image.captured, image.bounds));
}

// Base64 and the reply line alone, for the image's own PNG however large.
Outcome base64AndReply(const Image& image) {
    quillonix::ScreenshotOutcome outcome{
        quillonix::ScreenshotPayload{quillonix::base64Encoded(image.png), image.captured->image.width,
                                     image.captured->image.height, 2.0},
        quillonix::ScreenshotCaptured{}, {2.0, 2.0}, std::string(quillonix::windowListEngine)};
    return replyLine(std::move(outcome));
}

// The bounded PNG alone, to tell its share of the path from Base64 and JSON.
Outcome productPng(const Image& image) {
    const auto png = quillonix::boundedPngData(image.captured->image);
    return Outcome{png ? png->data.size() : 0, png ? png->width : 0};
}

Outcome libpng(const Image& image, quillonix::bench::LibpngSettings settings) {
    const auto png = quillonix::bench::libpngEncoded(image.captured->image, settings);
    return Outcome{png ? png->size() : 0, image.captured->image.width};
}

struct Contender {
    const char* name;
    std::function<Outcome(const Image&)> run;
};

double threadMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

Image image(std::string name, PixelImage pixels) {
    const double width = pixels.width / 2.0, height = pixels.height / 2.0;
    std::vector<std::uint8_t> png = quillonix::pngEncoded(pixels).value_or(std::vector<std::uint8_t>{});
    return Image{std::move(name), quillonix::CapturedImage{std::move(pixels), quillonix::windowListEngine},
                 quillonix::platform::makeRect(0, 0, width, height), std::move(png)};
}

} // namespace

int main(int argc, char** argv) {
    // As the agent allocates: large blocks are mapped on their own and given
    // back when freed, so memory not kept from frame to frame costs its page
    // faults here as it does there.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::vector<Image> images = [] {
        std::vector<Image> made;
        made.push_back(image("desktop capture 1920 x 1080", quillonix::bench::desktopCapture(1920, 1080)));
        made.push_back(image("desktop capture 2560 x 1600", quillonix::bench::desktopCapture(2560, 1600)));
        made.push_back(image("photo-like 2560 x 1600", quillonix::bench::photoLike(2560, 1600)));
        return made;
    }();
    const std::vector<Contender> contenders{
        {"product path", productPath},
        {"libpng default", [](const Image& i) { return libpng(i, {}); }},
        {"libpng level 1 + up", [](const Image& i) { return libpng(i, {1, PNG_FILTER_UP}); }},
        {"(product PNG alone)", productPng},
        {"(full-size PNG: Base64, reply)", base64AndReply},
    };

    std::printf("%-28s %-31s %9s %9s %12s %10s\n", "image", "contender", "wall ms", "cpu ms", "output",
                "PNG width");
    for (const Image& img : images) {
        std::vector<std::vector<double>> wall(contenders.size()), cpu(contenders.size());
        std::vector<Outcome> outcomes(contenders.size());
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            // A different contender goes first each time, so none always
            // meets a cold cache or a busy neighbour.
            for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
                const std::size_t which = (turn + static_cast<std::size_t>(repetition)) % contenders.size();
                const auto start = std::chrono::steady_clock::now();
                const double cpuStart = threadMilliseconds();
                outcomes[which] = contenders[which].run(img);
                cpu[which].push_back(threadMilliseconds() - cpuStart);
                const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
                wall[which].push_back(took.count());
            }
        }
        std::vector<double> wallMedians, cpuMedians;
        for (std::size_t which = 0; which < contenders.size(); ++which) {
            wallMedians.push_back(median(wall[which]));
            cpuMedians.push_back(median(cpu[which]));
            std::printf("%-28s %-31s %9.2f %9.2f %12zu %10d\n", img.name.c_str(), contenders[which].name,
                        wallMedians.back(), cpuMedians.back(), outcomes[which].bytes, outcomes[which].width);
        }
        std::printf("%-28s product / libpng default = %.2f (cpu %.2f), product / libpng level 1 + up = %.2f (cpu %.2f)\n\n",
                    img.name.c_str(), wallMedians[0] / wallMedians[1], cpuMedians[0] / cpuMedians[1],
                    wallMedians[0] / wallMedians[2], cpuMedians[0] / cpuMedians[2]);
    }
    std::printf("output: the reply line's bytes for the product path (the PNG in Base64 and the JSON around\n"
                "it), the PNG's bytes otherwise. Medians of %d repetitions.\n",
                repetitions);
    return 0;
}
