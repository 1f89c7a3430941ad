// The libswscale functions the program calls.
extern "C" {
#include <libswscale/swscale.h>
}

#include "lazy_library.hpp"

// Sends scaling and colour conversion calls to libswscale, which the forwarders leave unopened
// until one of these functions is called or load_libav_libraries() opens it ahead of time. The
// Library value picks the file name by its position in kSonames, so the enum and that array must
// keep the same order. Array parameters such as src, dst and the coefficient tables are plain
// pointers in C, so the bodies copy no pixels or tables.
QUARN_LIBAV_FORWARD(swscale, void, sws_freeContext, (struct SwsContext * c), (c))
QUARN_LIBAV_FORWARD(swscale, struct SwsContext*, sws_getCachedContext,
                    (struct SwsContext * c, int src_w, int src_h, enum AVPixelFormat src_format, int dst_w, int dst_h,
                     enum AVPixelFormat dst_format, int flags, SwsFilter* src_filter, SwsFilter* dst_filter,
                     const double* param),
                    (c, src_w, src_h, src_format, dst_w, dst_h, dst_format, flags, src_filter, dst_filter, param))
QUARN_LIBAV_FORWARD(swscale, const int*, sws_getCoefficients, (int colorspace), (colorspace))
QUARN_LIBAV_FORWARD(swscale, int, sws_isSupportedInput, (enum AVPixelFormat f), (f))
QUARN_LIBAV_FORWARD(swscale, int, sws_scale,
                    (struct SwsContext * c, const uint8_t* const src[], const int src_stride[], int y, int h,
                     uint8_t* const dst[], const int dst_stride[]),
                    (c, src, src_stride, y, h, dst, dst_stride))
QUARN_LIBAV_FORWARD(swscale, int, sws_setColorspaceDetails,
                    (struct SwsContext * c, const int inv_table[4], int src_range, const int table[4], int dst_range,
                     int brightness, int contrast, int saturation),
                    (c, inv_table, src_range, table, dst_range, brightness, contrast, saturation))
