#pragma once
// What the files of the restart's take-up share among themselves (their
// public side is writer_resume.h): the read-back's state a writer's take-up
// looks at, the settings save of the identities a take-up gave, and the
// channels found never to have run.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/channels.h"
#include "run/restart/writer_resume.h"

namespace plat {
class Memo;
}  // namespace plat

namespace restart {

// A memo's read-back as it is now: the state's generation, the memo's
// replacements, and whether it is still being read.
struct ReadBackNow {
  uint64_t generation = 0, replacements = 0;
  bool loading = false;
  bool operator==(const ReadBackNow&) const = default;
};
ReadBackNow readBackNow(const plat::Memo* memo);

// The buffers whose read-back began with their file's every line as its
// end (a file no longer than the end read), RAW and CLK, noted as the
// read-back begins.
void noteEndsHoldingAll(const std::vector<BufferFile>& files);
// The memo's lines as they are known now are its file's first to last.
bool holdsItsFileWhole(int ch, bool clk);

// Whether the scan of the step its RAW file ends in is wanted of each
// channel's read-back (readBackRawBuffer).
extern PerChannel<std::shared_ptr<std::atomic<bool>>> gReadBackScanWanted;

// The channels whose take-up found neither of their files and no run
// identity: their files were chosen and never written (a Start refused, or
// none pressed), so they hold no run to give an identity to.
extern PerChannel<uint8_t> gNoRunFound;

// Once no writer is left taking up its files: a journal record of every
// channel's state now (each channel a take-up gave an identity keeps its
// whole ring there), and once it is durable the settings save.
void saveGivenIdentities(const PerChannel<uint64_t>& ids);

}  // namespace restart
