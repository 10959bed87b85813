// A relay client that speaks from a loopback address of the test's choosing (127.x.y.z), so that
// one test stands in for many sources. Raw frames over a blocking Asio socket, every read bounded
// in time.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include <asio.hpp>

#include "net/connection.h"
#include "net/message_types.h"

namespace tvx::relay {

class SourceClient {
 public:
  SourceClient(const std::string& from, std::uint16_t port) : socket_(io_) {
    asio::error_code ec;
    socket_.open(asio::ip::tcp::v4(), ec);
    if (!ec) socket_.bind({asio::ip::make_address(from, ec), 0}, ec);
    if (!ec) socket_.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    connected_ = !ec;
  }
  bool connected() const { return connected_; }

  bool Send(std::uint16_t type, const Bytes& payload) {
    Bytes frame(kFrameHeaderSize);
    WriteFrameHeader(FrameHeader{kFrameMagic, type, 0, static_cast<std::uint32_t>(payload.size())}, frame.data());
    frame.insert(frame.end(), payload.begin(), payload.end());
    return SendRaw(frame);
  }
  bool SendRaw(const Bytes& bytes) {
    asio::error_code ec;
    asio::write(socket_, asio::buffer(bytes), ec);
    return !ec;
  }

  enum class Got { kFrame, kClosed, kTimedOut };
  // One whole frame within `limit`.
  Got Receive(FrameHeader& header, Bytes& payload,
              std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    std::array<std::uint8_t, kFrameHeaderSize> head{};
    bool done = false;
    bool failed = false;
    asio::async_read(socket_, asio::buffer(head), [&](const asio::error_code& ec, std::size_t) {
      if (ec) {
        failed = true;
        done = true;
        return;
      }
      header = ReadFrameHeader(head.data());
      if (header.magic != kFrameMagic || header.length > (1u << 20)) {
        failed = true;
        done = true;
        return;
      }
      payload.assign(header.length, 0);
      asio::async_read(socket_, asio::buffer(payload), [&](const asio::error_code& error, std::size_t) {
        failed = static_cast<bool>(error);
        done = true;
      });
    });
    io_.restart();
    io_.run_for(limit);
    if (!done) {
      // Nothing in time: the socket is left alone but for the cancelled read.
      asio::error_code ignored;
      socket_.cancel(ignored);
      io_.restart();
      io_.run();
      return Got::kTimedOut;
    }
    return failed ? Got::kClosed : Got::kFrame;
  }

  void Close() {
    asio::error_code ignored;
    socket_.close(ignored);
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  bool connected_ = false;
};

}  // namespace tvx::relay
