// The PDU codec, the NDR reader and writer, and UUIDs: exact wire bytes where a peer
// depends on them, and every truncation of a PDU refused without reading past its end.
#include <gtest/gtest.h>

#include "rpc/ndr.h"
#include "rpc/pdu.h"
#include "rpc/status.h"
#include "rpc/uuid.h"

namespace {

using support::ByteReader;

// Each test compares what the codec produces or accepts with literal bytes, sizes or values worked
// out by hand. The PDU and NDR tests mostly encode a value, check its size or chosen bytes, and
// decode it again, so both directions have to agree. Malformed input is made either by altering
// encoded bytes or by assembling a stub by hand, and must make the decoder return false. The tests
// share no state and can run in any order.
TEST(UuidTest, TextAndWireOrder) {
  const auto ndr = rpc::Uuid::Parse("8A885D04-1ceb-11c9-9fe8-08002b104860");
  ASSERT_TRUE(ndr);
  // The first three groups are stored low byte first, so 8A885D04 becomes 04 5d 88 8a, while the
  // last eight bytes keep the order of the text.
  const std::array<uint8_t, 16> wire = {0x04, 0x5d, 0x88, 0x8a, 0xeb, 0x1c, 0xc9, 0x11,
                                        0x9f, 0xe8, 0x08, 0x00, 0x2b, 0x10, 0x48, 0x60};
  EXPECT_EQ(ndr->bytes, wire);
  EXPECT_EQ(ndr->ToString(), "8a885d04-1ceb-11c9-9fe8-08002b104860");
  // In turn: no text, one digit short, an x where the first dash belongs, and a last character
  // that is no hex digit.
  for (const char* bad : {"", "8a885d04-1ceb-11c9-9fe8-08002b10486", "8a885d04x1ceb-11c9-9fe8-08002b104860",
                          "8a885d04-1ceb-11c9-9fe8-08002b10486g"}) {
    EXPECT_FALSE(rpc::Uuid::Parse(bad)) << bad;
  }
  EXPECT_NE(rpc::Uuid::Random(), rpc::Uuid::Random());
}

TEST(PduTest, BindRoundTripsAndEveryTruncationIsRefused) {
  rpc::BindPdu bind;
  bind.max_xmit_frag = 4280;
  bind.max_recv_frag = 5840;
  bind.assoc_group_id = 0x55;
  bind.contexts = {{0, {rpc::Uuid::Random(), 1, 0}, {rpc::NdrSyntax()}},
                   {1, {rpc::Uuid::Random(), 3, 2}, {rpc::NdrSyntax(), {rpc::Uuid::Random(), 1, 0}}}};
  const std::vector<uint8_t> pdu = rpc::EncodeBind(rpc::kPduBind, 9, bind);
  // 28 bytes come before the contexts. A context takes 4 bytes, a 20-byte abstract syntax and 20
  // for each transfer syntax: 44 with one, 64 with two, 136 in all.
  ASSERT_EQ(pdu.size(), 28u + 44 + 64);
  rpc::PduHeader header;
  ASSERT_TRUE(rpc::DecodeHeader(pdu.data(), pdu.size(), &header));
  EXPECT_EQ(header.type, rpc::kPduBind);
  EXPECT_EQ(header.frag_length, pdu.size());
  EXPECT_EQ(header.call_id, 9u);
  rpc::BindPdu decoded;
  ASSERT_TRUE(rpc::DecodeBind(ByteReader(pdu.data(), pdu.size()), &decoded));
  EXPECT_EQ(decoded.max_xmit_frag, 4280);
  EXPECT_EQ(decoded.assoc_group_id, 0x55u);
  ASSERT_EQ(decoded.contexts.size(), 2u);
  EXPECT_EQ(decoded.contexts[1].abstract_syntax, bind.contexts[1].abstract_syntax);
  EXPECT_EQ(decoded.contexts[1].transfer_syntaxes, bind.contexts[1].transfer_syntaxes);

  // Shorter copies that still declare their own length: each one is refused.
  for (size_t size = 16; size < pdu.size(); ++size) {
    std::vector<uint8_t> cut(pdu.begin(), pdu.begin() + size);
    // Bytes 8 and 9 hold frag_length, low byte first. Patching them keeps the header in agreement
    // with the cut, so the refusal has to come from parsing the body and not from a length
    // mismatch.
    cut[8] = static_cast<uint8_t>(size);
    cut[9] = static_cast<uint8_t>(size >> 8);
    EXPECT_FALSE(rpc::DecodeBind(ByteReader(cut.data(), cut.size()), &decoded)) << size;
  }
}

TEST(PduTest, BindAckPadsTheSecondaryAddressToFourBytes) {
  // Lengths from 0 to 4 reach the different amounts of padding, including none at all for "a".
  for (std::string address : {"", "a", "ab", "abc", "abcd", "test:{ep}"}) {
    rpc::BindAckPdu ack;
    ack.max_xmit_frag = ack.max_recv_frag = 5840;
    ack.secondary_address = address;
    ack.results = {{rpc::kResultAcceptance, 0, rpc::NdrSyntax()}};
    const std::vector<uint8_t> pdu = rpc::EncodeBindAck(rpc::kPduBindAck, 1, ack);
    // The length on the wire counts the terminating NUL, but an empty address is sent as length 0
    // without one.
    const size_t length = address.empty() ? 0 : address.size() + 1;
    // The address starts at offset 26 and the result list at the next multiple of 4. For "ab" that
    // is 26 + 3 = 29, rounded up to 32; for "a" it is 28 exactly.
    const size_t results_at = (26 + length + 3) / 4 * 4;
    // After the padding come 4 bytes that begin with the result count, then one result of 24
    // bytes: result, reason and a 20-byte syntax.
    ASSERT_EQ(pdu.size(), results_at + 4 + 24) << address;
    EXPECT_EQ(pdu[results_at], 1) << address;
    rpc::BindAckPdu decoded;
    ASSERT_TRUE(rpc::DecodeBindAck(ByteReader(pdu.data(), pdu.size()), &decoded));
    EXPECT_EQ(decoded.secondary_address, address);
    ASSERT_EQ(decoded.results.size(), 1u);
    EXPECT_EQ(decoded.results[0].transfer_syntax, rpc::NdrSyntax());
  }
}

TEST(PduTest, FaultAndBigEndianHeader) {
  const std::vector<uint8_t> fault = rpc::EncodeFault(3, 1, rpc::kFaultOpRangeError, true);
  ASSERT_EQ(fault.size(), rpc::kFaultSize);
  // The last argument of EncodeFault, true here, is what adds kFlagDidNotExecute to the two
  // fragment flags in byte 3.
  EXPECT_EQ(fault[3], rpc::kFlagFirstFrag | rpc::kFlagLastFrag | rpc::kFlagDidNotExecute);
  uint32_t status = 0;
  ASSERT_TRUE(rpc::DecodeFault(ByteReader(fault.data(), fault.size()), &status));
  EXPECT_EQ(status, rpc::kFaultOpRangeError);

  // The zero in byte 4 marks integers as big-endian, so 01 02 reads as 258. Only 16 bytes are
  // passed, so DecodeHeader must not insist that the whole fragment is present.
  const uint8_t big_endian[16] = {5, 0, 0, 3, 0x00, 0, 0, 0, 0x01, 0x02, 0, 0, 0x0A, 0x0B, 0x0C, 0x0D};
  rpc::PduHeader header;
  ASSERT_TRUE(rpc::DecodeHeader(big_endian, sizeof big_endian, &header));
  EXPECT_EQ(header.frag_length, 0x0102);
  EXPECT_EQ(header.call_id, 0x0A0B0C0Du);
  // Decoding the header succeeds even for a data representation that is not supported; callers
  // have to ask SupportedDrep separately.
  EXPECT_FALSE(header.SupportedDrep());
}

TEST(NdrTest, WriterAlignsAndReaderReadsBack) {
  rpc::ContextHandle handle;
  handle.uuid = rpc::Uuid::Random();
  const std::vector<uint8_t> stub = rpc::EncodeNdr([&](rpc::NdrWriter& w) {
    w.String(u"ab");  // 12 + 6 bytes, then 2 bytes of padding before the next long
    w.I32(-5);
    w.UniquePointer(true);
    // The zero in the middle shows that this array goes by its count and does not end at a NUL.
    const char16_t units[] = {u'x', 0, u'y'};
    w.ConformantUnits(units, 3);
    w.ContextHandle(handle);
  });
  // In order: padded string 20, long 4, pointer 4, count 4, three units 6, padding 2, handle 20,
  // which makes 60.
  ASSERT_EQ(stub.size(), 20u + 4 + 4 + 4 + 6 + 2 + 20);
  rpc::NdrReader r(stub.data(), stub.size());
  std::u16string text;
  int32_t number;
  bool present;
  std::vector<char16_t> units;
  rpc::ContextHandle read_handle;
  EXPECT_TRUE(r.String(&text) && r.I32(&number) && r.UniquePointer(&present) &&
              r.ConformantUnits(3, &units) && r.ContextHandle(&read_handle));
  EXPECT_EQ(text, u"ab");
  EXPECT_EQ(number, -5);
  EXPECT_TRUE(present);
  EXPECT_EQ(units, (std::vector<char16_t>{u'x', 0, u'y'}));
  EXPECT_EQ(read_handle, handle);
  EXPECT_EQ(r.position(), stub.size());

  // A count above the caller's bound fails, and the failure sticks.
  rpc::NdrReader bounded(stub.data() + 28, stub.size() - 28);
  EXPECT_FALSE(bounded.ConformantUnits(2, &units));
  uint32_t after;
  // Plenty of bytes are left for a long, so only the earlier failure can make this read fail.
  EXPECT_FALSE(bounded.U32(&after));
  EXPECT_FALSE(bounded.ok());
}

TEST(NdrTest, StringRulesOfTheReader) {
  // Stubs are assembled from raw numbers because these cases need counts that contradict the
  // units. "units missing", for example, declares 5 units, or 10 bytes, and supplies 4 bytes.
  struct Case {
    const char* what;
    std::vector<uint32_t> head;  // max count, offset, actual count
    std::vector<uint16_t> units;
    bool ok;
    std::u16string text;
  } cases[] = {
      {"plain", {3, 0, 3}, {'a', 'b', 0}, true, u"ab"},
      {"empty", {1, 0, 1}, {0}, true, u""},
      {"max above actual", {9, 0, 2}, {'a', 0}, true, u"a"},
      {"embedded NUL ends the text", {3, 0, 3}, {'a', 0, 0}, true, u"a"},
      {"no units", {0, 0, 0}, {}, false, u""},
      {"offset", {3, 1, 2}, {'a', 0}, false, u""},
      {"actual above max", {1, 0, 2}, {'a', 0}, false, u""},
      {"no NUL", {2, 0, 2}, {'a', 'b'}, false, u""},
      {"units missing", {5, 0, 5}, {'a', 0}, false, u""},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> stub;
    for (uint32_t v : c.head) {
      for (int i = 0; i < 4; ++i) stub.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    for (uint16_t u : c.units) {
      stub.push_back(static_cast<uint8_t>(u));
      stub.push_back(static_cast<uint8_t>(u >> 8));
    }
    rpc::NdrReader r(stub.data(), stub.size());
    std::u16string text;
    // A maximum above the actual count is fine, but an actual count of 0 fails since not even the
    // NUL fits.
    EXPECT_EQ(r.String(&text), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(text, c.text) << c.what;
    }
  }
}

}  // namespace
