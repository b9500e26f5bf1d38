// The shared state keeps the types its owners give it: frames and the
// settings file depend on the widths, and counters that pass below 0 or wrap
// must do so as the devices expect.
#include <gtest/gtest.h>

#include <type_traits>

#include "app/defaults.h"
#include "comm/link_state.h"
#include "display/display_state.h"
#include "editor/step_state.h"
#include "service/service_state.h"

namespace {

// True only for exactly std::array<T, N>: std::is_same_v allows no conversion, so an int32_t array
// checked against uint32_t, or 12 elements against 11, gives false. Used in static_assert, a
// mismatch stops the build before a test can run.
template <class A, class T, std::size_t N>
constexpr bool isArray = std::is_same_v<A, std::array<T, N>>;

static_assert(isArray<decltype(InstrCanQ), double, 12>);
static_assert(isArray<decltype(InstrOTm), double, 12>);
static_assert(std::is_same_v<decltype(FrmPrd), double> && std::is_same_v<decltype(FrmPrdAvg), double>);
static_assert(std::is_same_v<decltype(ClbtrChMsk), uint32_t>);
static_assert(std::is_same_v<decltype(DvcKpCnt), uint64_t> && std::is_same_v<decltype(DvcKpCntMx), uint64_t>);
static_assert(std::is_same_v<decltype(DvcClk), uint64_t> && std::is_same_v<decltype(DvcClkPrv), uint64_t>);
static_assert(isArray<decltype(InstrSn), uint64_t, 12>);
// Signed on purpose: the first test below takes StpSndCnt and FwSndCnt from 0 to -1, which an
// unsigned type would turn into its largest value.
static_assert(isArray<decltype(PrgSndCnt), int32_t, 12> && isArray<decltype(StpSndCnt), int32_t, 12>);
static_assert(std::is_same_v<decltype(FwSndCnt), int32_t> && std::is_same_v<decltype(ClMdSndCnt), int32_t>);
static_assert(std::is_same_v<decltype(ClVl), int32_t>);
static_assert(std::is_same_v<decltype(AnlzKpPktNm), uint16_t>);
static_assert(isArray<decltype(KpPktNm), uint16_t, 12> && isArray<decltype(RecBlkNm), uint16_t, 12>);
static_assert(isArray<decltype(ChCanQ), uint8_t, 12>);
static_assert(isArray<decltype(DvcFlshFlg), uint8_t, 4>);
// Only the outer length, 20, and the element type are fixed here; the length of PerChannel itself
// is not checked.
static_assert(isArray<decltype(InstrCndFlg), PerChannel<uint8_t>, 20>);
static_assert(isArray<decltype(ChTblFlg), PerChannel<uint8_t>, 8>);
static_assert(isArray<decltype(DmmRngReq), uint8_t, 11>);
static_assert(isArray<decltype(PsVReq), uint8_t, 18>);
static_assert(isArray<decltype(ClbtrCmd), uint8_t, 4>);
static_assert(isArray<decltype(ClChSlct), uint8_t, 12> && isArray<decltype(VrfChSlct), uint8_t, 12>);
static_assert(isArray<decltype(VrfDvcMax), double, 14>);
// The two differ in sign as well as length, 37 signed against 28 unsigned, so one cannot stand in
// for the other.
static_assert(isArray<decltype(ClCoefRd), int32_t, 37> && isArray<decltype(ClCoefWr), uint32_t, 28>);
static_assert(std::is_same_v<decltype(ClbtrReqMsk), int32_t> && std::is_same_v<decltype(ClVrfStpTmr), int32_t>);
static_assert(std::is_same_v<decltype(ClMsVl), int32_t> && std::is_same_v<decltype(ClMsT), int32_t>);
static_assert(isArray<decltype(DbgVl), int32_t, 12>);

}  // namespace

TEST(SharedState, RequestCountersCountBelowZeroAndPacketNumbersWrap) {
  // These are globals shared by the tests of one process, so the zero expected next must not
  // depend on which test ran before.
  InitDefVars();
  EXPECT_EQ(StpSndCnt[3], 0);
  --StpSndCnt[3];
  --FwSndCnt;
  EXPECT_EQ(StpSndCnt[3], -1);
  EXPECT_EQ(FwSndCnt, -1);
  // The highest 16-bit value: one more makes 65536, which is stored modulo 65536 as 0. A wider
  // type would keep 65536 and fail the check.
  KpPktNm[0] = 0xFFFF;
  ++KpPktNm[0];
  EXPECT_EQ(KpPktNm[0], 0);
  InitDefVars();
  EXPECT_EQ(StpSndCnt[3], 0);
  EXPECT_EQ(FwSndCnt, 0);
}

TEST(SharedState, DefaultsClearEveryFoldersState) {
  InitDefVars();
  StpTtl[4][17] = QStringLiteral("Charge CC 1 A");
  // Index 13 is the last of 14, as 11 is for DbgVl below: a reset that stops one element short
  // leaves the value standing.
  VrfDvcMax[13] = 2.5;
  VrfErrTbl[39][11] = 9476.19;
  VrfSmryTbl[13][0] = 3.5;
  DbgVl[11] = 7;
  InstrCanQ[2] = 12.6;
  DmmRngReq[4] = 1;
  ChTblFlg[7][11] = 1;
  InitDefVars();
  EXPECT_TRUE(StpTtl[4][17].isEmpty());
  EXPECT_EQ(VrfDvcMax[13], 0.0);
  EXPECT_EQ(VrfErrTbl[39][11], 0.0);
  EXPECT_EQ(VrfSmryTbl[13][0], 0.0);
  EXPECT_EQ(DbgVl[11], 0);
  EXPECT_EQ(InstrCanQ[2], 0.0);
  EXPECT_EQ(DmmRngReq[4], 0);
  EXPECT_EQ(ChTblFlg[7][11], 0);
}
