// English texts of the message table.
// One line per slot; the slot number is the index.
#include "lang/msg_table.h"

using namespace Qt::StringLiterals;

namespace {

// Each text goes to an explicit index, so the order of the lines does not affect the result; a
// second line with the same index would replace the first, and a slot without a line would stay an
// empty QString. Blanks and punctuation at the ends belong to the text, because many slots are
// fragments to be joined with numbers or other slots. With the _s suffix a QString refers to the
// literal's own data, so filling the table copies no characters to the heap.
std::array<QString, kMsgSlots> BuildEnglish() {
  std::array<QString, kMsgSlots> t;
  // Window titles by model (the leading blank separates the title from the
  // product name or from an address); slot 8 is the generic title.
  t[0] = u" ANALYZER OF CHEMICAL CURRENT SOURCES QVMA1"_s;
  t[1] = u" ANALYZER OF CHEMICAL CURRENT SOURCES QVMA2"_s;
  t[2] = u" ANALYZER OF CHEMICAL CURRENT SOURCES QVMA8"_s;
  // Slots 3, 6 and 7 carry Vx316 in the text itself and start without the blank that the other
  // titles have, so anything put before them needs its own separator.
  t[3] = u"Vx316 ANALYZER(S) OF CHEMICAL CURRENT SOURCES QVMM"_s;
  t[4] = u" ANALYZER OF CHEMICAL CURRENT SOURCES QVMB2"_s;
  t[5] = u" ANALYZER OF CHEMICAL CURRENT SOURCES QVMB12"_s;
  t[6] = u"Vx316 ANALYZER(S) OF CHEMICAL CURRENT SOURCES QVMH1"_s;
  t[7] = u"Vx316 ANALYZER(S) OF CHEMICAL CURRENT SOURCES QVMH2"_s;
  t[8] = u" ANALYZER OF CHEMICAL CURRENT SOURCES"_s;

  // Captions of the channel / instrument selector (a blank at both ends).
  t[9] = u" Channel select for setting "_s;
  t[10] = u" Instrument select for setting "_s;

  // Short instrument names.
  t[11] = u"Is1"_s;
  // The number follows the slot: instrument n (1 to 12) is slot 10 + n here, so Is12 is 22, and
  // slot 22 + n among the long names that follow.
  t[12] = u"Is2"_s;
  t[13] = u"Is3"_s;
  t[14] = u"Is4"_s;
  t[15] = u"Is5"_s;
  t[16] = u"Is6"_s;
  t[17] = u"Is7"_s;
  t[18] = u"Is8"_s;
  t[19] = u"Is9"_s;
  t[20] = u"Is10"_s;
  t[21] = u"Is11"_s;
  t[22] = u"Is12"_s;

  // Instrument names.
  t[23] = u"Instrument 1"_s;
  t[24] = u"Instrument 2"_s;
  t[25] = u"Instrument 3"_s;
  t[26] = u"Instrument 4"_s;
  t[27] = u"Instrument 5"_s;
  t[28] = u"Instrument 6"_s;
  t[29] = u"Instrument 7"_s;
  t[30] = u"Instrument 8"_s;
  t[31] = u"Instrument 9"_s;
  t[32] = u"Instrument 10"_s;
  t[33] = u"Instrument 11"_s;
  t[34] = u"Instrument 12"_s;

  // Short channel names.
  t[35] = u"Ch1"_s;
  // Channel n is slot 34 + n in this run and 46 + n in the next, so channel 12 is 46 here and 58
  // there.
  t[36] = u"Ch2"_s;
  t[37] = u"Ch3"_s;
  t[38] = u"Ch4"_s;
  t[39] = u"Ch5"_s;
  t[40] = u"Ch6"_s;
  t[41] = u"Ch7"_s;
  t[42] = u"Ch8"_s;
  t[43] = u"Ch9"_s;
  t[44] = u"Ch10"_s;
  t[45] = u"Ch11"_s;
  t[46] = u"Ch12"_s;

  // Channel names.
  t[47] = u"Ch 1"_s;
  // ChartSourceItems copies this run from slot 47 and stops after the requested number of
  // channels: with a count of 8 it ends at slot 54, Ch 8. The names must therefore stay contiguous
  // and in channel order.
  t[48] = u"Ch 2"_s;
  t[49] = u"Ch 3"_s;
  t[50] = u"Ch 4"_s;
  t[51] = u"Ch 5"_s;
  t[52] = u"Ch 6"_s;
  t[53] = u"Ch 7"_s;
  t[54] = u"Ch 8"_s;
  t[55] = u"Ch 9"_s;
  t[56] = u"Ch 10"_s;
  t[57] = u"Ch 11"_s;
  t[58] = u"Ch 12"_s;

  // Channel state names (ChSttNm); slot 64 + m is the state of a step of type m.
  t[59] = u"INIT"_s;
  // Slots 59 to 63 lie below the base of the step states, so no step type code leads to them. No
  // name in the state and fault runs is longer than nine characters.
  t[60] = u"IDLE"_s;
  t[61] = u"TST CMPLT"_s;
  t[62] = u"CNNECTING"_s;
  t[63] = u"DSCNNCTNG"_s;
  t[64] = u"ESRMEAS"_s;
  // The same step type lies 64 slots apart in the state names and the step-type names: type 1 is
  // CHCC here and Charge CC in slot 129, type 21 is slots 85 and 149. A new type has to be placed
  // in both runs at the same offset.
  t[65] = u"CHCC"_s;
  t[66] = u"CHCP"_s;
  t[67] = u"CHCV"_s;
  t[68] = u"DCHCC"_s;
  t[69] = u"DCHCP"_s;
  t[70] = u"DCHCR"_s;
  t[71] = u"DCHCV"_s;
  t[72] = u"REST"_s;
  t[73] = u"SCANING U"_s;
  t[74] = u"SCANING I"_s;
  t[75] = u"SCANING P"_s;
  t[76] = u"SCANING R"_s;
  t[77] = u"IMP U"_s;
  t[78] = u"IMP I"_s;
  t[79] = u"IMP P"_s;
  t[80] = u"IMP R"_s;
  t[81] = u"TBL U"_s;
  t[82] = u"TBL I"_s;
  t[83] = u"TBL P"_s;
  t[84] = u"TBL R"_s;
  t[85] = u"LGG U"_s;
  t[86] = u"PAUSE"_s;
  t[87] = u"MPPT"_s;
  // The step states end with type 23 in slot 87. This slot and the next are states of their own,
  // so 64 + m holds only for m from 0 to 23.
  t[88] = u"NO FW"_s;
  t[89] = u"UPDATE"_s;

  // Fault and service-state names (FltNm).
  t[90] = u"GNRL FLT"_s;
  t[91] = u"VRF FAULT"_s;
  t[92] = u"OVER U B+"_s;
  t[93] = u"OVER U S+"_s;
  t[94] = u"PS FAULT"_s;
  t[95] = u"OVER U PS"_s;
  t[96] = u"OVER T LD"_s;
  t[97] = u"OVER T ST"_s;
  t[98] = u"OVER I"_s;
  t[99] = u"OVER P"_s;
  t[100] = u"RVRS B+"_s;
  t[101] = u"RVRS S+"_s;
  t[102] = u"U MIN LMT"_s;
  t[103] = u"U MAX LMT"_s;
  t[104] = u"IC MX LMT"_s;
  t[105] = u"ID MX LMT"_s;
  t[106] = u"T MIN LMT"_s;
  t[107] = u"T MAX LMT"_s;
  t[108] = u"INV FAULT"_s;
  t[109] = u"SW OVRLD"_s;
  t[110] = u"INIT FLT"_s;
  t[111] = u"OBJFLT BS"_s;
  t[112] = u"OBJFLT ST"_s;
  t[113] = u"PRG FAULT"_s;
  t[114] = u"PC FAULT"_s;
  t[115] = u"UPDTE FLT"_s;
  t[116] = u"CNNCT ERR"_s;
  t[117] = u"CLBR"_s;
  t[118] = u"VRFC"_s;
  t[119] = u"OBJ FLT"_s;
  t[120] = u"OVER U+"_s;
  t[121] = u"OVER U-"_s;
  t[122] = u"OVERLOAD"_s;
  t[123] = u"OVERHEAT"_s;
  t[124] = u"FAN FAIL"_s;
  t[125] = u"PC FAIL"_s;
  t[126] = u"IS FAIL"_s;
  t[127] = u"DM ALM"_s;

  // Step-type names (StpMdNm); slot 128 + step type code.
  t[128] = u"Not"_s;
  // StepKindItems copies slots 128 to 140 in order into every step-kind list, so up to that point
  // an item's position equals its step type code. Slot 128 has a second use there: it is the
  // filler for kinds that the low-voltage line lacks.
  t[129] = u"Charge CC"_s;
  t[130] = u"Charge CP"_s;
  t[131] = u"Charge CV"_s;
  t[132] = u"Discharge CC"_s;
  t[133] = u"Discharge CP"_s;
  t[134] = u"Discharge CR"_s;
  t[135] = u"Discharge CV"_s;
  t[136] = u"Rest"_s;
  t[137] = u"Scanning U"_s;
  t[138] = u"Scanning I"_s;
  t[139] = u"Scanning P"_s;
  t[140] = u"Scanning R"_s;
  t[141] = u"Impulses U"_s;
  // Slots 142 to 144 and 149 are picked one by one for the low-voltage line, while the other model
  // lines take the whole run. Moving one of these texts means changing both branches of
  // StepKindItems.
  t[142] = u"Impulses I"_s;
  t[143] = u"Impulses P"_s;
  t[144] = u"Impulses R"_s;
  // Short lists leave out 141 to 144 and resume here, so from this text on an item's position no
  // longer equals the step type code: Table U is type 17 but item 13, four lower.
  t[145] = u"Table U"_s;
  t[146] = u"Table I"_s;
  t[147] = u"Table P"_s;
  t[148] = u"Table R"_s;
  t[149] = u"Logger U"_s;
  t[150] = u"Pause"_s;
  t[151] = u"MPPT"_s;

  // Files, group roles, charts, computer address.
  t[152] = u"File not set!"_s;
  t[153] = u"File not selected"_s;
  t[154] = u"Mstr"_s;
  t[155] = u"Slve"_s;
  t[156] = u"Time"_s;
  t[157] = u"Graphs "_s;
  t[158] = u"Copmuter IP:  "_s;

  // Firmware update: box title pieces and status line.
  t[159] = u" Instrument No. "_s;
  // The blanks at both ends of 159 and 160 let a number stand between them without added
  // separators: 159, 3 and 160 joined read " Instrument No. 3 firmware update ".
  t[160] = u" firmware update "_s;
  t[161] = u"preparation"_s;
  t[162] = u"firmware file opened"_s;
  t[163] = u"erasing the previous firmware"_s;
  t[164] = u"connecting"_s;
  t[165] = u"connected"_s;
  // Ends in a blank, unlike the neighbouring status texts, so that a value can follow it directly.
  t[166] = u"updating "_s;
  t[167] = u"update completed!"_s;
  t[168] = u"failure to prepare part of the firmware for transfer to the instrument!"_s;
  t[169] = u"lost connection to the instrument!"_s;
  t[170] = u"instrument flash memory error!"_s;
  t[171] = u"firmware save error!"_s;
  t[172] = u"instrument lost connection with PC!"_s;

  // Value words of the settings and condition pages.
  t[173] = u"YES"_s;
  // A separate slot from the "Not" texts in 128 and 267, so rewording one of them leaves the other
  // two as they are.
  t[174] = u"NOT"_s;
  t[175] = u"HAPPENED"_s;
  t[176] = u"NORMAL"_s;
  t[177] = u"FAILURE"_s;
  t[178] = u"ON"_s;
  t[179] = u"OFF"_s;
  t[180] = u"OORANGE"_s;
  t[181] = u"Y"_s;
  t[182] = u"N"_s;
  t[183] = u"FD"_s;
  t[184] = u"AVAILABLE"_s;
  t[185] = u"INACCESS"_s;

  // Row captions of the condition page.
  t[186] = u"OprT:"_s;
  t[187] = u"Tmp of sh:"_s;
  t[188] = u"PS voltage:"_s;
  t[189] = u"St overheating:"_s;
  t[190] = u"MCD:"_s;
  t[191] = u"Tmp of iv:"_s;
  t[192] = u"MCD cnnct:"_s;
  t[193] = u"Inv overheating:"_s;

  // RAW column-title lines, 62 characters, by time format (s, m, h, d, clock):
  // 194..198 low-voltage line, 199..203 with temperature.
  t[194] = u"  Cycle  Step   Time,s    U,V    I,mA  ESR,R    Q,mAh    E,mWh"_s;
  // Column widths, leading blanks included, are 7, 6, 9, 7, 8, 7, 9 and 9, which add up to 62. A
  // changed caption must keep the width of its column, or every title to its right shifts. The
  // time format f (0 to 4) selects slot 194 + f, so hours, f = 2, give slot 196.
  t[195] = u"  Cycle  Step   Time,m    U,V    I,mA  ESR,R    Q,mAh    E,mWh"_s;
  t[196] = u"  Cycle  Step   Time,h    U,V    I,mA  ESR,R    Q,mAh    E,mWh"_s;
  t[197] = u"  Cycle  Step   Time,d    U,V    I,mA  ESR,R    Q,mAh    E,mWh"_s;
  // The clock format shows no unit, so extra blanks bring "Time" to the same nine characters as
  // "Time,s" has with its own padding.
  t[198] = u"  Cycle  Step     Time    U,V    I,mA  ESR,R    Q,mAh    E,mWh"_s;
  // The temperature column takes five characters, won by narrowing current from 8 to 7 and both Q
  // and E from 9 to 7, so the line still has 62. The degree sign is one character in a QString but
  // two bytes in UTF-8, so the length must be counted in characters, not bytes.
  t[199] = u"  Cycle  Step   Time,s    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"_s;
  t[200] = u"  Cycle  Step   Time,m    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"_s;
  t[201] = u"  Cycle  Step   Time,h    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"_s;
  t[202] = u"  Cycle  Step   Time,d    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"_s;
  t[203] = u"  Cycle  Step     Time    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"_s;

  // CLK column-title lines, 104 characters: 204..208 low-voltage line,
  // 209..213 with temperature.
  t[204] = u"  Cycle  Step    Drt,s   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%"_s;
  // The first 62 characters use the same column widths as the RAW line of the same group. The six
  // further columns are 8, 7, 7, 8, 6 and 6 wide, 42 in all, which gives 104.
  t[205] = u"  Cycle  Step    Drt,m   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%"_s;
  t[206] = u"  Cycle  Step    Drt,h   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%"_s;
  t[207] = u"  Cycle  Step    Drt,d   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%"_s;
  // "Duration" has eight letters, so a single blank fills the nine-character column that "Drt,s"
  // reaches with four.
  t[208] = u"  Cycle  Step Duration   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%"_s;
  // Only the first part of the line is divided differently from the low-voltage titles; from the
  // C,F column on, each column starts at the same character in both groups, although the units
  // change from R to mR and from mA to A.
  t[209] = u"  Cycle  Step    Drt,s   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"_s;
  t[210] = u"  Cycle  Step    Drt,m   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"_s;
  t[211] = u"  Cycle  Step    Drt,h   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"_s;
  t[212] = u"  Cycle  Step    Drt,d   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"_s;
  t[213] = u"  Cycle  Step Duration   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"_s;

  // ESR-period list items; slot 214 + ESR period code.
  t[214] = u"Not meas."_s;
  // EsrPeriodItems copies slots 214 to 229 in order, so the item's position is the period code:
  // code 0 is "Not meas.", code 9 is slot 223, "10min". An inserted period would shift the code of
  // each later one.
  t[215] = u"1s"_s;
  t[216] = u"2s"_s;
  t[217] = u"5s"_s;
  t[218] = u"10s"_s;
  t[219] = u"20s"_s;
  t[220] = u"1min"_s;
  t[221] = u"2min"_s;
  t[222] = u"5min"_s;
  t[223] = u"10min"_s;
  t[224] = u"20min"_s;
  t[225] = u"1h"_s;
  t[226] = u"2h"_s;
  t[227] = u"5h"_s;
  t[228] = u"10h"_s;
  t[229] = u"1d"_s;

  // Words of the step rows and step texts (232 is not read anywhere).
  t[230] = u" Period ESR: "_s;
  // Starts with a full stop because it continues a text after a value: 230, "10s" and this slot
  // joined read " Period ESR: 10s. Duration ESR: ".
  t[231] = u". Duration ESR: "_s;
  t[232] = u". Metod ESR: "_s;
  t[233] = u"frm"_s;
  t[234] = u"to"_s;
  t[235] = u"on"_s;
  t[236] = u"and"_s;
  t[237] = u"or"_s;
  // The only word from 233 to 239 with a trailing blank; after the others the joining code has to
  // supply the separator.
  t[238] = u"during "_s;
  t[239] = u"between"_s;

  // Limits line of the result-file headers.
  t[240] = u"not set"_s;
  // The first limit opens with a blank and the later ones with "; ", so the pieces fit together
  // only with Umin in front: " Umin: 2.5; Umax: 4.2".
  t[241] = u" Umin: "_s;
  t[242] = u"; Umax: "_s;
  t[243] = u"; ICmax: "_s;
  t[244] = u"; IDmax: "_s;
  t[245] = u"; t°min: "_s;
  t[246] = u"; t°max: "_s;

  // Instrument items of the chart data-source lists.
  t[247] = u"Instr. 1"_s;
  // For the instrument models ChartSourceItems copies all twelve slots from 247 whatever count it
  // is given, so the run must stay complete and in order.
  t[248] = u"Instr. 2"_s;
  t[249] = u"Instr. 3"_s;
  t[250] = u"Instr. 4"_s;
  t[251] = u"Instr. 5"_s;
  t[252] = u"Instr. 6"_s;
  t[253] = u"Instr. 7"_s;
  t[254] = u"Instr. 8"_s;
  t[255] = u"Instr. 9"_s;
  // Two-digit numbers drop the blank after the full stop, which keeps each item of this run at
  // eight characters.
  t[256] = u"Instr.10"_s;
  t[257] = u"Instr.11"_s;
  t[258] = u"Instr.12"_s;

  // History file items, the "no source" item and the history button prefix.
  t[259] = u"File 1"_s;
  // The chart lists place these eight files right after the "Not" item, so file n is item n, and
  // the first channel or instrument is item 9.
  t[260] = u"File 2"_s;
  t[261] = u"File 3"_s;
  t[262] = u"File 4"_s;
  t[263] = u"File 5"_s;
  t[264] = u"File 6"_s;
  t[265] = u"File 7"_s;
  t[266] = u"File 8"_s;
  // Stored after the files but placed first by ChartSourceItems, which makes item 0 mean that no
  // source is chosen.
  t[267] = u"Not"_s;
  // HistoryFileButtonCaption adds the row number plus one and three dots, so row 0 becomes "F1..."
  // and row 7 "F8...".
  t[268] = u"F"_s;

  // Messages of the result files and the settings.
  t[269] = u"  Failed to load RAW result file for channel no."_s;
  // Texts that end in "no." have no trailing blank: a number joined directly gives "channel no.3".
  t[270] = u"  Failed to load CLK result file for channel no."_s;
  t[271] = u"  Settings file could not be opened! All parameter values will be set by default!"_s;
  t[272] = u"  Failed to create or overwrite settings file!"_s;

  // Disconnect question while table work is active.
  t[273] = u"The operation of the Analyzer according to the tables is impossible without permanent connecting to the PC.\n"
           u"Do you really want to abort working on the tables and disconnect from the Instrument?"_s;

  // Step texts of sub-range and table steps.
  t[274] = u". I subrange "_s;
  // Slot 274 continues a text after a full stop, while this one opens a text of its own with the
  // table kind.
  t[275] = u" Table U. I subrange "_s;
  // Current and power each have four forms: two limits, a lower limit, an upper limit, and none,
  // the last one closed by a full stop. They sit in the same order, so the power form is four
  // slots above the current form: "not less" is 277 and 281. Resistance has only the "to" form and
  // the one without a limit.
  t[276] = u" Table I between "_s;
  t[277] = u" Table I not less "_s;
  t[278] = u" Table I no more "_s;
  t[279] = u" Table I."_s;
  t[280] = u" Table P between "_s;
  t[281] = u" Table P not less "_s;
  t[282] = u" Table P no more "_s;
  t[283] = u" Table P."_s;
  t[284] = u" Table R to "_s;
  t[285] = u" Table R."_s;

  // Messages of the links and the result files.
  t[286] = u"  Failed to establish connection with the Analyzer"_s;
  t[287] = u"  It was not possible to establish connection with the Switch!"_s;
  t[288] = u"  File of RAW measurement results for channel no."_s;
  t[289] = u"  File of CLK measurement results for channel no."_s;
  // The common ending for 288 and 289, with a leading blank to separate it from the number: 288, 3
  // and this slot read "  File of RAW measurement results for channel no.3 could not be opened!"
  t[290] = u" could not be opened!"_s;
  t[291] = u"  Failed to add data to RAW measurement file for channel no."_s;
  t[292] = u"  Failed to add data to CLK measurement file for channel no."_s;
  t[293] = u"  ERROR! This file is already in use on channel no."_s;
  t[294] = u"  ERROR! This file is already in use by Instrument no."_s;
  // Adjacent literals are joined at compile time and the suffix on the last piece applies to the
  // whole, so this is one QString; its line breaks are the \n characters, not the breaks in the
  // source.
  t[295] = u"  ATTENTION!\n"
           u"  The selected file is not empty and contains data.\n"
           u"  Please select another file or the all previous data in this file will be lost!"_s;

  // Result-file header texts (313, 314: result files could not be prepared).
  t[296] = u"Analyzer: QVMA1  IP: "_s;
  t[297] = u"Analyzer: QVMA2  IP: "_s;
  t[298] = u"Analyzer: QVMA8  IP: "_s;
  t[299] = u"Analyzer: QVMB2  IP: "_s;
  t[300] = u"Analyzer: QVMB12  IP: "_s;
  // The model order differs from that of the window titles: QVMM is slot 3 there, ahead of both
  // QVMB models, but comes after them here. An offset from slot 0 therefore cannot be reused from
  // slot 296. From here on the texts end in "ID: " instead of "IP: ".
  t[301] = u"Analyzer: QVMM ID: "_s;
  t[302] = u"Analyzer: QVMH1 ID: "_s;
  t[303] = u"Analyzer: QVMH2 ID: "_s;
  t[304] = u"  Channel: "_s;
  t[305] = u"  Channels: "_s;
  t[306] = u"Preparation:"_s;
  t[307] = u"Program:"_s;
  t[308] = u"Completion:"_s;
  t[309] = u"Preset number of cycles: "_s;
  // Has neither colon nor trailing blank, so whatever is joined to it must bring its own
  // separator, as slot 241 does with its leading blank.
  t[310] = u"Limitation"_s;
  t[311] = u"Data recording period: "_s;
  t[312] = u"Testing started: "_s;
  t[313] = u"  The RAW file of measurement results could not be prepared!"_s;
  t[314] = u"  The CLK file of measurement results could not be prepared!"_s;
  t[315] = u"Aborted by User: "_s;
  t[316] = u"Object: "_s;

  // Program files, stored result files, postprocessing.
  t[317] = u"  File of test program could not be opened!"_s;
  t[318] = u"  File of test program could not be saved!"_s;
  t[319] = u"  Failed to load test program file data!"_s;
  t[320] = u"Set the program as on the previous\n"
           u"channel (Instrument)?"_s;
  t[321] = u"  The selected file of RAW result could not be opened!"_s;
  t[322] = u"  The selected RAW-file is corrupted!"_s;
  t[323] = u"  The required RAW result file is corrupted!"_s;
  t[324] = u"  The selected file of CLK results could not be opened!"_s;
  t[325] = u"  The selected file of CLK results is corrupted!"_s;
  t[326] = u"  The selected File 1 could not be opened!"_s;
  t[327] = u"  The selected File 1 is corrupted!"_s;
  t[328] = u"  The selected File 2 could not be opened!"_s;
  t[329] = u"  The selected File 2 is corrupted!"_s;
  t[330] = u"  File 2 could not be saved!"_s;
  // In this pair the odd slot belongs to File 1 and the even slot to File 2.
  t[331] = u"Make a correction the ESR / ESRa values in the File 1?"_s;
  t[332] = u"Make a correction the ESR / ESRa values in the File 2?"_s;
  t[333] = u"  Unable to add data from file 2 to file 1!"_s;
  t[334] = u"Add data from file 2 to file 1?"_s;
  t[335] = u"  File 2 contains not enough lines to add to file 1!"_s;
  // From here to 341 the even slot speaks of file 1 and the odd slot of file 2, the reverse of the
  // pair 331 and 332.
  t[336] = u"  Time format in file 1 not defined!"_s;
  t[337] = u"  Time format in file 2 not defined!"_s;
  t[338] = u"  Last line of file 1 contains corrupted data!"_s;
  t[339] = u"  Last line of file 2 contains corrupted data!"_s;
  t[340] = u"  First significant line of file 1 contains corrupted data!"_s;
  t[341] = u"  First significant line of file 2 contains corrupted data!"_s;

  // Table profiles: loading and playing the voltage, current, power and
  // resistance tables (364: close question while table work is active).
  t[342] = u"  Voltage table file could not be opened!"_s;
  // The table messages come in groups of four in the order voltage, current, power, resistance, so
  // k from 0 to 3 selects the same table from the bases 342, 346, 350, 355, 359, 370 and 374, and
  // its unit from 366. For current, k = 1 gives 343, 347, 351, 356, 360, 371, 375 and the unit
  // text 367. A text moved within one group would break this match.
  t[343] = u"  Current table file could not be opened!"_s;
  t[344] = u"  Power table file could not be opened!"_s;
  t[345] = u"  Resistance table file could not be opened!"_s;
  t[346] = u"  There are not enough lines in the voltage table to work!"_s;
  t[347] = u"  There are not enough lines in the current table to work!"_s;
  t[348] = u"  There are not enough lines in the power table to work!"_s;
  t[349] = u"  There are not enough lines in the resistance table to work!"_s;
  t[350] = u"  Failed to get data from line no.1 of the voltage table!"_s;
  t[351] = u"  Failed to get data from line no.1 of the current table!"_s;
  t[352] = u"  Failed to get data from line no.1 of the power table!"_s;
  t[353] = u"  Failed to get data from line no.1 of the resistance table!"_s;
  // One beginning serves all four tables, with the line number and then 355 + k after it: 354, 7
  // and 357 give "  Failed to get data from line no.7 of the power table!"
  t[354] = u"  Failed to get data from line no."_s;
  t[355] = u" of the voltage table!"_s;
  t[356] = u" of the current table!"_s;
  t[357] = u" of the power table!"_s;
  t[358] = u" of the resistance table!"_s;
  t[359] = u"  The times in the voltage table are not incremental! See line no."_s;
  t[360] = u"  The times in the current table are not incremental! See line no."_s;
  t[361] = u"  The times in the power table are not incremental! See line no."_s;
  t[362] = u"  The times in the resistance table are not incremental! See line no."_s;
  t[363] = u"  Line no.1 of the resistance table contains an invalid resistance value!"_s;
  t[364] = u"Working with tables is impossible without running Vx316 application on the PC.\n"
           u"Do you really want to abort working on the tables and close Vx316 application?"_s;
  // Closes the bracket opened by 370 to 373, so slot order is not reading order. For current the
  // sentence is 371, the value, 367, the line number, then this slot: "... current table (12 A,
  // see. line no.5) is outside of the operating range of the Analyzer!"
  t[365] = u") is outside of the operating range of the Analyzer!"_s;
  t[366] = u" V, see. line no."_s;
  t[367] = u" A, see. line no."_s;
  t[368] = u" W, see. line no."_s;
  t[369] = u" Ohm, see. line no."_s;
  t[370] = u"  Executable voltage value according to voltage table ("_s;
  t[371] = u"  Executable current value according to current table ("_s;
  t[372] = u"  Executable power value according to power table ("_s;
  t[373] = u"  Executable resistance value according to resistance table ("_s;
  t[374] = u"  Failed to get data from the last line of the voltage table!"_s;
  t[375] = u"  Failed to get data from the last line of the current table!"_s;
  t[376] = u"  Failed to get data from the last line of the power table!"_s;
  t[377] = u"  Failed to get data from the last line of the resistance table!"_s;

  // Firmware files.
  t[378] = u"  Firmware file could not be opened!"_s;
  t[379] = u"  The firmware file has wrong size!"_s;
  t[380] = u"  Failed to get data from firmware file!"_s;

  // Yes/No questions and the caption of the warning boxes.
  t[381] = u"Parallel working of the instruments is impossible without a permanent connection with Vx316 application.\n"
           u"Do you really want to abort parallel working and disconnect the Instrument?"_s;
  // The questions form two pairs: 381 and 273 concern disconnecting an instrument, this one and
  // 364 closing the application, each pair once for parallel work and once for tables.
  t[382] = u"Parallel working of the instruments is impossible without running Vx316 application on the PC.\n"
           u"Do you really want to abort parallel working of the Instruments and close Vx316 application?"_s;
  // The text names the "Yes" button, so it suits only a box whose accepting button carries that
  // label.
  t[383] = u"BY PRESSING THE \"Yes\" BUTTON,\n"
           u"YOU ACCEPT THAT YOU HAVE CAREFULLY READ\n"
           u"THE OPERATOR'S MANUAL FOR THE ANALYZER,\n"
           u"INCLUDING THE \"SAFETY PRECAUTIONS\" SECTION,\n"
           u"AND ASSUME SOLELY ALL RESPONSIBILITY\n"
           u"FOR ANY CONSEQUENCES OF USE OF THE INSTRUMENT,\n"
           u"INCLUDING FIRE AND EXPLOSION OF THE TESTED DLV\n"
           u"CAUSED BY THE INCLUDING, BUT NOT LIMITED TO,\n"
           u"INCORRECT CONNECTION OF THE TESTED DLV,\n"
           u"WRONG SELECTION OF TESTING MODES,\n"
           u"INCORRECT SELECTION OF PARAMETER VALUES,\n"
           u"NON-COMPLIANCE WITH SAFETY INSTRUCTIONS\n"
           u"WHEN WORKING WITH THE INSTRUMENT\n"
           u"AND/OR WITH THE DLV!"_s;
  // The last valid index, since kMsgSlots is 385. A further slot needs the constant raised first,
  // because operator[] of std::array does not check the range, and a text in both languages.
  t[384] = u"WARNING!"_s;
  return t;
}

}  // namespace

// Returns a reference to the one fixed table, which lives until the program ends. SetMsgTxtEnglish
// assigns from it, so MsgTxt holds its own array of strings and a later change of language leaves
// this one untouched.
const std::array<QString, kMsgSlots>& EnglishMsgTexts() {
  // A function-local static is built at the first call, and the language guarantees that this
  // happens once even if several threads arrive together. It also makes the table usable from
  // another file's static initialisation.
  static const std::array<QString, kMsgSlots> table = BuildEnglish();
  return table;
}
