#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace zf {

// The few FFmpeg functions the video path uses, from the system's libavcodec, libswscale and
// libavutil opened at run time. Nothing of FFmpeg is loaded before the first live picture, so
// start-up does not pay for the ~80 libraries libavcodec brings, and the application still runs
// where FFmpeg is missing. Compiled against the FFmpeg headers: only the libraries of the same
// major versions are taken. Loaded libraries stay for the life of the process.
struct FFmpeg {
    // File names to open, one list per library, tried in order; the first that opens is used.
    struct Libraries {
        std::vector<std::string> avcodec;
        std::vector<std::string> swscale;
        std::vector<std::string> avutil;
    };
    // The versioned names of the libraries matching the headers (libavcodec.so.59 and so on).
    static Libraries systemLibraries();

    // The process's table, loaded on the first call (any thread); null when it cannot be loaded.
    static const FFmpeg* shared();
    // Why shared() gave null: one line for the user. Empty while shared() has not failed.
    static QString sharedProblem();
    // What shared() loads: call before its first use (tests point it at missing names).
    static void useLibraries(Libraries libraries);

    // Loads a table from `libraries`; null with `problem` set when a library is missing or is not
    // one this build can use.
    static std::unique_ptr<FFmpeg> load(const Libraries& libraries, QString* problem = nullptr);

    // libavcodec
    decltype(&::avcodec_version) avcodec_version = nullptr;
    decltype(&::avcodec_find_decoder) avcodec_find_decoder = nullptr;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
    decltype(&::avcodec_open2) avcodec_open2 = nullptr;
    decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
    decltype(&::avcodec_send_packet) avcodec_send_packet = nullptr;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
    decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype(&::av_packet_free) av_packet_free = nullptr;
    decltype(&::av_packet_unref) av_packet_unref = nullptr;
    // libswscale
    decltype(&::swscale_version) swscale_version = nullptr;
    decltype(&::sws_getCachedContext) sws_getCachedContext = nullptr;
    decltype(&::sws_scale) sws_scale = nullptr;
    decltype(&::sws_freeContext) sws_freeContext = nullptr;
    // libavutil
    decltype(&::avutil_version) avutil_version = nullptr;
    decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
    decltype(&::av_frame_free) av_frame_free = nullptr;
    decltype(&::av_frame_unref) av_frame_unref = nullptr;
    decltype(&::av_frame_move_ref) av_frame_move_ref = nullptr;
    decltype(&::av_frame_get_buffer) av_frame_get_buffer = nullptr;
    decltype(&::av_mallocz) av_mallocz = nullptr;
};

} // namespace zf
