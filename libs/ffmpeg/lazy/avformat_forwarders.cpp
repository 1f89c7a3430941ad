// The libavformat functions the program calls.
extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

#include "lazy_library.hpp"

// Passes demuxing and custom I/O calls on to libavformat, which is opened with dlopen at the
// latest when one of them first runs. Each body holds a static pointer set from symbol() under the
// language's guard for local statics, so threads that race on a first call wait for one lookup and
// then share its result. Arguments go through unchanged: the callbacks given to avio_alloc_context
// are called by the library directly, and pointer-to-pointer arguments, as in avformat_open_input,
// let the library write the caller's own variable. Return codes come back untouched, so callers
// still check them.
QUARN_LIBAV_FORWARD(avformat, const AVInputFormat*, av_demuxer_iterate, (void** opaque), (opaque))
QUARN_LIBAV_FORWARD(avformat, int, av_find_best_stream,
                    (AVFormatContext * ic, enum AVMediaType type, int wanted, int related, const AVCodec** decoder,
                     int flags),
                    (ic, type, wanted, related, decoder, flags))
QUARN_LIBAV_FORWARD(avformat, int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
QUARN_LIBAV_FORWARD(avformat, AVFormatContext*, avformat_alloc_context, (void), ())
QUARN_LIBAV_FORWARD(avformat, void, avformat_close_input, (AVFormatContext * *s), (s))
QUARN_LIBAV_FORWARD(avformat, int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary** options),
                    (ic, options))
QUARN_LIBAV_FORWARD(avformat, int, avformat_open_input,
                    (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
                    (ps, url, fmt, options))
QUARN_LIBAV_FORWARD(avformat, int, avformat_seek_file,
                    (AVFormatContext * s, int stream, int64_t min_ts, int64_t ts, int64_t max_ts, int flags),
                    (s, stream, min_ts, ts, max_ts, flags))
QUARN_LIBAV_FORWARD(avformat, AVIOContext*, avio_alloc_context,
                    (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                     int (*read_packet)(void*, uint8_t*, int), int (*write_packet)(void*, uint8_t*, int),
                     int64_t (*seek)(void*, int64_t, int)),
                    (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))
QUARN_LIBAV_FORWARD(avformat, void, avio_context_free, (AVIOContext * *s), (s))
QUARN_LIBAV_FORWARD(avformat, int, avio_feof, (AVIOContext * s), (s))
