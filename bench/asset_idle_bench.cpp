// What loaded assets cost while nothing changes: the process CPU time per second of wall time
// with N textures loaded and watched and the main thread asleep. Each asset has a watcher thread
// that polls every millisecond; all directory watchers share one notification thread. Needs a
// display (scripts/with-display) for the hidden window whose context the textures live in.

#include "asset_manager.hpp"
#include "platform/gl.hpp"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads the CPU time that all threads of the process have used, so the watcher threads' polling is
// counted while the main thread sleeps; a reading of tv_sec 2 and tv_nsec 500000000 gives 2.5 s.
double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Voluntary plus involuntary context switches; RUSAGE_SELF sums them over every thread of the
// process, watcher threads included.
long context_switches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Writes a 16x16 RGBA image with every byte set to `level`, so each file of a run has different
// content.
void write_png(const std::string& path, std::uint8_t level) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 16;
    image.height = 16;
    image.format = PNG_FORMAT_RGBA;
    const std::vector<std::uint8_t> pixels(16 * 16 * 4, level);
    png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
}

void idle_assets(benchmark::State& state) {
    // mkdtemp replaces the trailing XXXXXX in place, so `pattern` holds the real directory name
    // afterwards and is what gets removed at the end.
    std::string pattern = (fs::temp_directory_path() / "quillarine-idle-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const fs::path dir = fs::path(pattern) / "assets";
    fs::create_directories(dir);
    // The asset count comes from Arg: 0 gives the baseline with no watcher at all, then 1 and 40.
    const auto count = static_cast<int>(state.range(0));
    std::vector<std::string> images;
    for (int i = 0; i < count; ++i) {
        images.push_back((dir / ("image" + std::to_string(i) + ".png")).string());
        write_png(images.back(), static_cast<std::uint8_t>(i));
    }
    {
        // Scoped so the manager is destroyed before its files are removed.
        engine::AssetManager manager;
        // Each path is new, so each bind loads the texture on unit 0 and starts watching its file;
        // the returned binding is not needed.
        for (const std::string& image : images) {
            (void)manager.bind_texture(image, 0, engine::TextureWrapMode::Repeat);
        }
        double cpu = 0;
        double wall = 0;
        long switches = 0;
        // Each iteration sleeps 100 ms and measures CPU time and switches around that sleep alone,
        // so loading costs stay outside.
        for (auto _ : state) {
            const double cpu_start = process_cpu_seconds();
            const long switches_start = context_switches();
            const auto wall_start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start)
                    .count();
            cpu += process_cpu_seconds() - cpu_start;
            switches += context_switches() - switches_start;
            wall += elapsed;
            // With UseManualTime the reported time is the sleep actually measured, not the loop
            // overhead.
            state.SetIterationTime(elapsed);
        }
        // Totals over all iterations: 0.04 s of CPU in 2.0 s of wall time gives 20 ms of CPU per
        // second.
        state.counters["cpu_ms_per_s"] = cpu / wall * 1000.0;
        state.counters["switches_per_s"] = static_cast<double>(switches) / wall;
        // Called while the context is still current, so a watcher thread's failure is reported and
        // every texture delete runs with the context current.
        manager.shutdown();
    }
    fs::remove_all(pattern);
}

BENCHMARK(idle_assets)
    ->Arg(0)
    ->Arg(1)
    ->Arg(40)
    ->Iterations(20) // 2 s of wall time each
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Video must be initialised before a window or a GL context can be made.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    // Asks for a 4.1 core context, the one the error message below names.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window =
        SDL_CreateWindow("asset idle bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64,
                         64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    // SDL_GL_CreateContext also makes the context current, which every later texture upload needs.
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        std::fprintf(stderr, "No OpenGL 4.1 context: %s\n", SDL_GetError());
        return 1;
    }
    // Loads GL entry points through SDL before any benchmark makes a GL call.
    platform::gl::load([](const char* name) { return SDL_GL_GetProcAddress(name); });

    // Initialize consumes the benchmark library's own flags from argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Torn down only after every benchmark has released its manager, so no texture outlives the
    // context.
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
