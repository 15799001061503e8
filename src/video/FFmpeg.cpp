/*
 * Opens libavcodec, libswscale and libavutil at run time and fills a table of function pointers
 * from them, or produces one line telling the user why that failed. load() does the work: open()
 * tries the file names, bind() looks up each function, and a version check closes each group.
 * shared() runs load() at most once per process and keeps its outcome, good or bad, in a single
 * Shared object behind a mutex. Later callers get the finished table through an atomic pointer
 * without locking.
 */
#include "video/FFmpeg.h"

#include <QtGlobal>

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <string_view>

namespace zf {

namespace {

#ifdef __APPLE__
std::string versioned(const char* name, int major)
{
    return std::string(name) + '.' + std::to_string(major) + ".dylib";
}
#else
std::string versioned(const char* name, int major)
{
    return std::string(name) + ".so." + std::to_string(major);
}
#endif

QString missing(const char* library)
{
    return QStringLiteral("Can't show live video: FFmpeg's %1 isn't installed on this computer.")
        .arg(QLatin1String(library));
}

QString unusable(const char* library)
{
    return QStringLiteral("Can't show live video: FFmpeg's %1 on this computer doesn't work with "
                          "Zanfrey.")
        .arg(QLatin1String(library));
}

// The library a failed dlopen() names: the loader reports "<file>: <reason>", where the file is
// the one asked for or, when that one exists, a library it needs that is missing.
std::string failedFile(const char* error)
{
    // A null error gives an empty name. "/usr/lib/libx264.so.164: cannot open" gives
    // "libx264.so.164"; without a slash, rfind() + 1 wraps to 0 and the whole name is kept.
    const std::string_view text = error ? error : "";
    const std::string_view file = text.substr(0, text.find(": "));
    return std::string(file.substr(file.rfind('/') + 1));
}

// "libavutil" of "libavutil.so.57" (or "libavutil.57.dylib").
std::string libraryName(const std::string& file)
{
    return file.substr(0, file.find('.'));
}

// Decides the wording in open(): a missing dependency that belongs to FFmpeg itself is reported
// like the library asked for, not as something foreign that FFmpeg needs.
bool isFFmpegLibrary(const std::string& name)
{
    for (const char* ours : {"libavcodec", "libavdevice", "libavfilter", "libavformat",
                             "libavutil", "libpostproc", "libswresample", "libswscale"})
        if (name == ours)
            return true;
    return false;
}

// The first of `names` that opens; null when none does, with `problem` naming the library that
// failed: `library` itself, or a library it needs that is missing.
void* open(const char* library, const std::vector<std::string>& names, QString& problem)
{
    std::string needed;
    for (const std::string& name : names) {
        // RTLD_NOW resolves every function at once, so a library with unresolved ones fails here
        // and not in the middle of decoding.
        if (void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL))
            return handle;
        const char* error = ::dlerror();
        qWarning("FFmpeg: %s", error ? error : "?");
        const std::string file = failedFile(error);
        // A file other than the one asked for means that one was found but a dependency was not.
        // The first such finding is kept, since it says more than later names that simply don't
        // exist.
        if (needed.empty() && !file.empty() && file != name.substr(name.rfind('/') + 1))
            needed = libraryName(file);
    }
    // An empty `needed` also covers an empty list of names.
    if (needed.empty() || needed == library)
        problem = missing(library);
    else if (isFFmpegLibrary(needed))
        problem = missing(needed.c_str());
    else
        problem = QStringLiteral("Can't show live video: %1, which FFmpeg's %2 needs, isn't "
                                 "installed on this computer.")
                      .arg(QString::fromStdString(needed), QLatin1String(library));
    return nullptr;
}

// The type comes from the table's member, which is declared from the FFmpeg headers, so the cast
// always matches the header's signature. A function that isn't found leaves the member null and
// ends the && chain in load().
template <typename Function> bool bind(void* library, const char* name, Function& out)
{
    out = reinterpret_cast<Function>(::dlsym(library, name));
    return out != nullptr;
}

// The mutex guards everything except `loaded`, which repeats the pointer owned by `table` so that
// it can be read without the lock.
struct Shared {
    std::mutex mutex;
    std::optional<FFmpeg::Libraries> libraries;
    bool tried = false;
    std::unique_ptr<FFmpeg> table;
    QString problem;
    std::atomic<const FFmpeg*> loaded{nullptr};
};

// Never destroyed: frames and scalers of other threads may still use the table at exit.
Shared& shared()
{
    static auto* state = new Shared;
    return *state;
}

} // namespace

FFmpeg::Libraries FFmpeg::systemLibraries()
{
    return {{versioned("libavcodec", LIBAVCODEC_VERSION_MAJOR)},
            {versioned("libswscale", LIBSWSCALE_VERSION_MAJOR)},
            {versioned("libavutil", LIBAVUTIL_VERSION_MAJOR)}};
}

std::unique_ptr<FFmpeg> FFmpeg::load(const Libraries& libraries, QString* problem)
{
    // Leaves through here set `problem` only if the caller passed one; on success it is not
    // touched.
    auto fail = [problem](QString why) -> std::unique_ptr<FFmpeg> {
        if (problem)
            *problem = std::move(why);
        return nullptr;
    };
    // Not closed again: whatever was resolved from them may be in use for the rest of the run.
    QString why;
    void* avcodec = open("libavcodec", libraries.avcodec, why);
    if (!avcodec)
        return fail(why);
    void* swscale = open("libswscale", libraries.swscale, why);
    if (!swscale)
        return fail(why);
    void* avutil = open("libavutil", libraries.avutil, why);
    if (!avutil)
        return fail(why);

    auto table = std::make_unique<FFmpeg>();
    FFmpeg& t = *table;
    // The version check must come last: it calls through a pointer that the chain has just bound.
    // The major version sits above bit 16, so 59.37.100 shifts down to 59. Another major version
    // may lay out its structs differently from the headers compiled in.
    const bool codecOK = bind(avcodec, "avcodec_version", t.avcodec_version) &&
                         bind(avcodec, "avcodec_find_decoder", t.avcodec_find_decoder) &&
                         bind(avcodec, "avcodec_alloc_context3", t.avcodec_alloc_context3) &&
                         bind(avcodec, "avcodec_open2", t.avcodec_open2) &&
                         bind(avcodec, "avcodec_free_context", t.avcodec_free_context) &&
                         bind(avcodec, "avcodec_send_packet", t.avcodec_send_packet) &&
                         bind(avcodec, "avcodec_receive_frame", t.avcodec_receive_frame) &&
                         bind(avcodec, "av_packet_alloc", t.av_packet_alloc) &&
                         bind(avcodec, "av_packet_free", t.av_packet_free) &&
                         bind(avcodec, "av_packet_unref", t.av_packet_unref) &&
                         t.avcodec_version() >> 16 == LIBAVCODEC_VERSION_MAJOR;
    if (!codecOK)
        return fail(unusable("libavcodec"));
    const bool scaleOK = bind(swscale, "swscale_version", t.swscale_version) &&
                         bind(swscale, "sws_getCachedContext", t.sws_getCachedContext) &&
                         bind(swscale, "sws_scale", t.sws_scale) &&
                         bind(swscale, "sws_freeContext", t.sws_freeContext) &&
                         t.swscale_version() >> 16 == LIBSWSCALE_VERSION_MAJOR;
    if (!scaleOK)
        return fail(unusable("libswscale"));
    const bool utilOK = bind(avutil, "avutil_version", t.avutil_version) &&
                        bind(avutil, "av_frame_alloc", t.av_frame_alloc) &&
                        bind(avutil, "av_frame_free", t.av_frame_free) &&
                        bind(avutil, "av_frame_unref", t.av_frame_unref) &&
                        bind(avutil, "av_frame_move_ref", t.av_frame_move_ref) &&
                        bind(avutil, "av_frame_get_buffer", t.av_frame_get_buffer) &&
                        bind(avutil, "av_mallocz", t.av_mallocz) &&
                        t.avutil_version() >> 16 == LIBAVUTIL_VERSION_MAJOR;
    if (!utilOK)
        return fail(unusable("libavutil"));
    return table;
}

const FFmpeg* FFmpeg::shared()
{
    Shared& state = zf::shared();
    // The acquire pairs with the release store below, so a thread that sees the pointer also sees
    // the filled table. After a failed load it stays null, and each call goes on to the lock.
    if (const FFmpeg* table = state.loaded.load(std::memory_order_acquire))
        return table;
    std::lock_guard guard(state.mutex);
    if (!state.tried) {
        // Marks the attempt, not its success: a failed load is never repeated, and `problem` keeps
        // its text.
        state.tried = true;
        state.table = load(state.libraries.value_or(systemLibraries()), &state.problem);
        state.loaded.store(state.table.get(), std::memory_order_release);
    }
    return state.table.get();
}

QString FFmpeg::sharedProblem()
{
    // The qualified name is needed, as a plain shared() would find the member function.
    Shared& state = zf::shared();
    // Waits for a load in progress on another thread, so the text is never read half written.
    std::lock_guard guard(state.mutex);
    return state.problem;
}

void FFmpeg::useLibraries(Libraries libraries)
{
    Shared& state = zf::shared();
    std::lock_guard guard(state.mutex);
    // Read only by the one load in shared(), so a later change has no effect.
    state.libraries = std::move(libraries);
}

} // namespace zf
