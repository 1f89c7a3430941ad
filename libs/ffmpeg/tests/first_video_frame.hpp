#pragma once
// The first picture of a stream, decoded through the libraries' own calls: the
// tests that check the libraries themselves (linked, or loaded by our forwarders).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace quarn::test {

// The best video stream's decoder, opened, with the stream's index in `stream`;
// null when the file has none or it cannot be opened.
inline AVCodecContext* open_video_decoder(AVFormatContext* format, int& stream) {
  if (avformat_find_stream_info(format, nullptr) < 0) return nullptr;
  const AVCodec* codec = nullptr;
  stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0) return nullptr;
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  if (avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) < 0 ||
      avcodec_open2(decoder, codec, nullptr) != 0)
    avcodec_free_context(&decoder);
  return decoder;
}

// Reads packets of `stream` into the opened decoder until it gives a picture,
// draining it at the end of the file; false when none comes.
inline bool receive_first_frame(AVFormatContext* format, int stream, AVCodecContext* decoder, AVFrame* frame) {
  AVPacket* packet = av_packet_alloc();
  bool got = false;
  while (!got && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) == 0)
      got = avcodec_receive_frame(decoder, frame) == 0;
    av_packet_unref(packet);
  }
  if (!got && avcodec_send_packet(decoder, nullptr) == 0) got = avcodec_receive_frame(decoder, frame) == 0;
  av_packet_free(&packet);
  return got;
}

}  // namespace quarn::test
