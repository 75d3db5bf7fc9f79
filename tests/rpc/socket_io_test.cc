// The client's fragment reader on a socket pair: fragments that arrive together, apart or
// cut short, and the ends and time-outs it must tell apart.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "rpc/pdu.h"
#include "rpc/socket_io.h"

namespace {

using rpc::ReadResult;

// Owns both ends of a connected stream: index 0 is handed to the reader under test, index 1 is
// where the tests write. The destructor closes whichever ends are still open.
class SocketPair {
 public:
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0); }
  ~SocketPair() {
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  int reader() const { return fds_[0]; }
  // A failed ASSERT_TRUE returns from Send alone, not from the calling test, and it compiles only
  // because Send returns void.
  void Send(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(rpc::WriteAll(fds_[1], bytes)); }
  void CloseWriter() {
    // The -1 keeps the destructor from closing this descriptor a second time. Nothing can be sent
    // afterwards.
    close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

std::vector<uint8_t> Fault(uint32_t call_id) { return rpc::EncodeFault(call_id, 0, 0x1c010002, false); }

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(FragmentReaderTest, FragmentsTogetherApartAndCutShort) {
  const std::vector<uint8_t> first = Fault(1), second = Fault(2);
  struct Case {
    const char* what;
    // One thread writes everything before it reads, so a case's bytes must fit in the socket's
    // buffer or Send would block.
    std::vector<std::vector<uint8_t>> sends;  // written before the reads, in order
    bool close_after;
    // An end between fragments gives kClosed, an end inside one kBroken: in the third case 10
    // bytes of the second fragment are left over.
    std::vector<ReadResult> results;  // of successive reads
  };
  const std::vector<uint8_t> both = Joined({first, second});
  const Case cases[] = {
      {"two fragments in one write", {both}, true,
       {ReadResult::kOk, ReadResult::kOk, ReadResult::kClosed}},
      {"a fragment in three pieces",
       {std::vector<uint8_t>(first.begin(), first.begin() + 5),
        std::vector<uint8_t>(first.begin() + 5, first.begin() + 20),
        std::vector<uint8_t>(first.begin() + 20, first.end())},
       true, {ReadResult::kOk, ReadResult::kClosed}},
      {"one and a half fragments, then the end", {Joined({first}),
       std::vector<uint8_t>(second.begin(), second.begin() + 10)}, true,
       {ReadResult::kOk, ReadResult::kBroken}},
      {"a declared length shorter than a header",
       {[&] {
         std::vector<uint8_t> bad = first;
         // Bytes 8 and 9 hold the fragment length, low byte first, so the header now declares 4
         // bytes, fewer than the 16 it occupies itself.
         bad[8] = 4;
         bad[9] = 0;
         return bad;
       }()},
       true, {ReadResult::kBroken}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SocketPair pair;
    // A new reader for each case, so that no state carries over from the previous stream.
    rpc::FragmentReader reader;
    for (const auto& bytes : c.sends) pair.Send(bytes);
    // Without the end of stream, the last read of a case that expects one would wait forever, as
    // no receive time-out is set here.
    if (c.close_after) pair.CloseWriter();
    uint32_t expected_call = 1;
    for (ReadResult expected : c.results) {
      std::vector<uint8_t> fragment;
      rpc::PduHeader header;
      ASSERT_EQ(reader.Read(pair.reader(), &fragment, &header), expected);
      if (expected == ReadResult::kOk) {
        EXPECT_EQ(header.call_id, expected_call);
        EXPECT_EQ(fragment, expected_call == 1 ? first : second);
        ++expected_call;
      }
    }
  }
}

TEST(FragmentReaderTest, ATimeOutBeforeAFragmentIsNotAnEnd) {
  SocketPair pair;
  // 50 ms, given in microseconds. The writer stays open throughout, so only this time-out can end
  // a read that lacks data.
  timeval timeout{0, 50 * 1000};
  ASSERT_EQ(setsockopt(pair.reader(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
  rpc::FragmentReader reader;
  std::vector<uint8_t> fragment;
  rpc::PduHeader header;
  EXPECT_EQ(reader.Read(pair.reader(), &fragment, &header), ReadResult::kTimedOut);
  // Later bytes are read as they come; a fragment begun and then left unfinished is broken.
  const std::vector<uint8_t> first = Fault(1);
  pair.Send(first);
  EXPECT_EQ(reader.Read(pair.reader(), &fragment, &header), ReadResult::kOk);
  EXPECT_EQ(fragment, first);
  // Half of the 16-byte header: the same time-out now strikes inside a fragment, and the result is
  // kBroken instead of kTimedOut.
  pair.Send(std::vector<uint8_t>(first.begin(), first.begin() + 8));
  EXPECT_EQ(reader.Read(pair.reader(), &fragment, &header), ReadResult::kBroken);
}

}  // namespace
