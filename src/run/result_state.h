#pragma once
// Result slots of every channel: file paths, open files, pending end texts.
#include <QString>
#include <array>
#include <cstdint>

#include "core/channels.h"
#include <memory>

#include "platform/text_file.h"

// RAW slots: channels 0..11, history rows 12..19, previous cycle at +20.
extern std::array<QString, 40> RwFlPth;
// CLK slots: channels 0..11, history rows 12..19.
extern std::array<QString, 20> CkFlPth;
extern PerChannel<plat::TextFile> FlRw;  // open RAW file of each channel
extern PerChannel<plat::TextFile> FlCk;  // open CLK file of each channel
extern PerChannel<QString> EndTxt;       // pending end text
extern PerChannel<uint8_t> RwSvOn;       // the current cycle's RAW lines go to the file
extern PerChannel<uint8_t> RsltFlSt;     // a result file was chosen, channel not yet run
extern PerChannel<QString> ChObjNm;      // object name
extern uint8_t DtPrd;                        // data recording period item
extern uint8_t StrtFlgs;                     // 4 when "ISCP Disable" was ticked at the start

void ResetResultState();
