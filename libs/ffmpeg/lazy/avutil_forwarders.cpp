// The libavutil functions the program calls.
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include "lazy_library.hpp"

// Routes memory, dictionary, frame, logging and name-lookup calls to libavutil, finding each
// address once and keeping it in a static inside the function. libav_ready() reaches
// av_log_set_level through here before open_media_file or open_media_bytes calls libavformat, so
// the log level is set before either opens an input. Turning an error code into text with
// av_strerror is such a call too, and ends the process if the library cannot be loaded. av_freep
// is declared with void* but takes the address of the caller's pointer, which it frees and sets to
// null; the forwarder hands that address on as it is.
QUARN_LIBAV_FORWARD(avutil, int, av_channel_layout_describe,
                    (const AVChannelLayout* layout, char* buf, size_t buf_size), (layout, buf, buf_size))
QUARN_LIBAV_FORWARD(avutil, const char*, av_color_primaries_name, (enum AVColorPrimaries p), (p))
QUARN_LIBAV_FORWARD(avutil, const char*, av_color_transfer_name, (enum AVColorTransferCharacteristic t), (t))
QUARN_LIBAV_FORWARD(avutil, void, av_dict_free, (AVDictionary * *m), (m))
QUARN_LIBAV_FORWARD(avutil, int, av_dict_set, (AVDictionary * *pm, const char* key, const char* value, int flags),
                    (pm, key, value, flags))
QUARN_LIBAV_FORWARD(avutil, AVFrame*, av_frame_alloc, (void), ())
QUARN_LIBAV_FORWARD(avutil, AVFrame*, av_frame_clone, (const AVFrame* src), (src))
QUARN_LIBAV_FORWARD(avutil, void, av_frame_free, (AVFrame * *frame), (frame))
QUARN_LIBAV_FORWARD(avutil, int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))
QUARN_LIBAV_FORWARD(avutil, void, av_frame_unref, (AVFrame * frame), (frame))
QUARN_LIBAV_FORWARD(avutil, void, av_free, (void* ptr), (ptr))
QUARN_LIBAV_FORWARD(avutil, void, av_freep, (void* ptr), (ptr))
QUARN_LIBAV_FORWARD(avutil, enum AVSampleFormat, av_get_packed_sample_fmt, (enum AVSampleFormat f), (f))
QUARN_LIBAV_FORWARD(avutil, const char*, av_get_pix_fmt_name, (enum AVPixelFormat f), (f))
QUARN_LIBAV_FORWARD(avutil, const char*, av_get_sample_fmt_name, (enum AVSampleFormat f), (f))
QUARN_LIBAV_FORWARD(avutil, void, av_log_set_level, (int level), (level))
QUARN_LIBAV_FORWARD(avutil, void*, av_malloc, (size_t size), (size))
QUARN_LIBAV_FORWARD(avutil, const AVPixFmtDescriptor*, av_pix_fmt_desc_get, (enum AVPixelFormat f), (f))
QUARN_LIBAV_FORWARD(avutil, int, av_sample_fmt_is_planar, (enum AVSampleFormat f), (f))
QUARN_LIBAV_FORWARD(avutil, int, av_strerror, (int errnum, char* errbuf, size_t errbuf_size),
                    (errnum, errbuf, errbuf_size))
