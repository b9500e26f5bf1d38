// The message table: every English text exact, the Russian texts complete,
// encodable in code page 1251 and shaped like their English counterparts, and
// the fills leave no trace of an earlier language.
#include "lang/msg_table.h"
#include "platform/cp1251.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

// Readable failure output.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Ties an expected text to its slot in the message table. Expected() places each text by its slot
// number alone, so the order of entries in the arrays below carries no meaning and lines can be
// moved or regrouped. A repeated number fails the tests in either list; a gap fails them in the
// English list only.
struct Entry {
  int slot;
  // A view on a string literal, which lives as long as the program, so the arrays hold no copies
  // of the texts. Q() makes the QString when a table is built.
  std::u16string_view text;
};

// Every English slot except the numbered names 11..58, which are built below.
const Entry kEnglish[] = {
    {0, u" ANALYZER OF CHEMICAL CURRENT SOURCES QVMA1"},
    {1, u" ANALYZER OF CHEMICAL CURRENT SOURCES QVMA2"},
    {2, u" ANALYZER OF CHEMICAL CURRENT SOURCES QVMA8"},
    {3, u"Vx316 ANALYZER(S) OF CHEMICAL CURRENT SOURCES QVMM"},
    {4, u" ANALYZER OF CHEMICAL CURRENT SOURCES QVMB2"},
    {5, u" ANALYZER OF CHEMICAL CURRENT SOURCES QVMB12"},
    {6, u"Vx316 ANALYZER(S) OF CHEMICAL CURRENT SOURCES QVMH1"},
    {7, u"Vx316 ANALYZER(S) OF CHEMICAL CURRENT SOURCES QVMH2"},
    {8, u" ANALYZER OF CHEMICAL CURRENT SOURCES"}, {9, u" Channel select for setting "},
    {10, u" Instrument select for setting "}, {59, u"INIT"}, {60, u"IDLE"}, {61, u"TST CMPLT"},
    {62, u"CNNECTING"}, {63, u"DSCNNCTNG"}, {64, u"ESRMEAS"}, {65, u"CHCC"}, {66, u"CHCP"},
    {67, u"CHCV"}, {68, u"DCHCC"}, {69, u"DCHCP"}, {70, u"DCHCR"}, {71, u"DCHCV"}, {72, u"REST"},
    {73, u"SCANING U"}, {74, u"SCANING I"}, {75, u"SCANING P"}, {76, u"SCANING R"},
    {77, u"IMP U"}, {78, u"IMP I"}, {79, u"IMP P"}, {80, u"IMP R"}, {81, u"TBL U"},
    {82, u"TBL I"}, {83, u"TBL P"}, {84, u"TBL R"}, {85, u"LGG U"}, {86, u"PAUSE"}, {87, u"MPPT"},
    {88, u"NO FW"}, {89, u"UPDATE"}, {90, u"GNRL FLT"}, {91, u"VRF FAULT"}, {92, u"OVER U B+"},
    {93, u"OVER U S+"}, {94, u"PS FAULT"}, {95, u"OVER U PS"}, {96, u"OVER T LD"},
    {97, u"OVER T ST"}, {98, u"OVER I"}, {99, u"OVER P"}, {100, u"RVRS B+"}, {101, u"RVRS S+"},
    {102, u"U MIN LMT"}, {103, u"U MAX LMT"}, {104, u"IC MX LMT"}, {105, u"ID MX LMT"},
    {106, u"T MIN LMT"}, {107, u"T MAX LMT"}, {108, u"INV FAULT"}, {109, u"SW OVRLD"},
    {110, u"INIT FLT"}, {111, u"OBJFLT BS"}, {112, u"OBJFLT ST"}, {113, u"PRG FAULT"},
    {114, u"PC FAULT"}, {115, u"UPDTE FLT"}, {116, u"CNNCT ERR"}, {117, u"CLBR"}, {118, u"VRFC"},
    {119, u"OBJ FLT"}, {120, u"OVER U+"}, {121, u"OVER U-"}, {122, u"OVERLOAD"},
    {123, u"OVERHEAT"}, {124, u"FAN FAIL"}, {125, u"PC FAIL"}, {126, u"IS FAIL"},
    {127, u"DM ALM"}, {128, u"Not"}, {129, u"Charge CC"}, {130, u"Charge CP"},
    {131, u"Charge CV"}, {132, u"Discharge CC"}, {133, u"Discharge CP"}, {134, u"Discharge CR"},
    {135, u"Discharge CV"}, {136, u"Rest"}, {137, u"Scanning U"}, {138, u"Scanning I"},
    {139, u"Scanning P"}, {140, u"Scanning R"}, {141, u"Impulses U"}, {142, u"Impulses I"},
    {143, u"Impulses P"}, {144, u"Impulses R"}, {145, u"Table U"}, {146, u"Table I"},
    {147, u"Table P"}, {148, u"Table R"}, {149, u"Logger U"}, {150, u"Pause"}, {151, u"MPPT"},
    {152, u"File not set!"}, {153, u"File not selected"}, {154, u"Mstr"}, {155, u"Slve"},
    {156, u"Time"}, {157, u"Graphs "}, {158, u"Copmuter IP:  "}, {159, u" Instrument No. "},
    {160, u" firmware update "}, {161, u"preparation"}, {162, u"firmware file opened"},
    {163, u"erasing the previous firmware"}, {164, u"connecting"}, {165, u"connected"},
    {166, u"updating "}, {167, u"update completed!"},
    {168, u"failure to prepare part of the firmware for transfer to the instrument!"},
    {169, u"lost connection to the instrument!"}, {170, u"instrument flash memory error!"},
    {171, u"firmware save error!"}, {172, u"instrument lost connection with PC!"}, {173, u"YES"},
    {174, u"NOT"}, {175, u"HAPPENED"}, {176, u"NORMAL"}, {177, u"FAILURE"}, {178, u"ON"},
    {179, u"OFF"}, {180, u"OORANGE"}, {181, u"Y"}, {182, u"N"}, {183, u"FD"}, {184, u"AVAILABLE"},
    {185, u"INACCESS"}, {186, u"OprT:"}, {187, u"Tmp of sh:"}, {188, u"PS voltage:"},
    {189, u"St overheating:"}, {190, u"MCD:"}, {191, u"Tmp of iv:"}, {192, u"MCD cnnct:"},
    {193, u"Inv overheating:"},
    {194, u"  Cycle  Step   Time,s    U,V    I,mA  ESR,R    Q,mAh    E,mWh"},
    {195, u"  Cycle  Step   Time,m    U,V    I,mA  ESR,R    Q,mAh    E,mWh"},
    {196, u"  Cycle  Step   Time,h    U,V    I,mA  ESR,R    Q,mAh    E,mWh"},
    {197, u"  Cycle  Step   Time,d    U,V    I,mA  ESR,R    Q,mAh    E,mWh"},
    {198, u"  Cycle  Step     Time    U,V    I,mA  ESR,R    Q,mAh    E,mWh"},
    {199, u"  Cycle  Step   Time,s    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"},
    {200, u"  Cycle  Step   Time,m    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"},
    {201, u"  Cycle  Step   Time,h    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"},
    {202, u"  Cycle  Step   Time,d    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"},
    {203, u"  Cycle  Step     Time    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"},
    {204, u"  Cycle  Step    Drt,s   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%"},
    {205, u"  Cycle  Step    Drt,m   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%"},
    {206, u"  Cycle  Step    Drt,h   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%"},
    {207, u"  Cycle  Step    Drt,d   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%"},
    {208, u"  Cycle  Step Duration   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%"},
    {209, u"  Cycle  Step    Drt,s   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"},
    {210, u"  Cycle  Step    Drt,m   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"},
    {211, u"  Cycle  Step    Drt,h   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"},
    {212, u"  Cycle  Step    Drt,d   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"},
    {213, u"  Cycle  Step Duration   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"},
    {214, u"Not meas."}, {215, u"1s"}, {216, u"2s"}, {217, u"5s"}, {218, u"10s"}, {219, u"20s"},
    {220, u"1min"}, {221, u"2min"}, {222, u"5min"}, {223, u"10min"}, {224, u"20min"},
    {225, u"1h"}, {226, u"2h"}, {227, u"5h"}, {228, u"10h"}, {229, u"1d"},
    {230, u" Period ESR: "}, {231, u". Duration ESR: "}, {232, u". Metod ESR: "}, {233, u"frm"},
    {234, u"to"}, {235, u"on"}, {236, u"and"}, {237, u"or"}, {238, u"during "}, {239, u"between"},
    {240, u"not set"}, {241, u" Umin: "}, {242, u"; Umax: "}, {243, u"; ICmax: "},
    {244, u"; IDmax: "}, {245, u"; t°min: "}, {246, u"; t°max: "}, {247, u"Instr. 1"},
    {248, u"Instr. 2"}, {249, u"Instr. 3"}, {250, u"Instr. 4"}, {251, u"Instr. 5"},
    {252, u"Instr. 6"}, {253, u"Instr. 7"}, {254, u"Instr. 8"}, {255, u"Instr. 9"},
    {256, u"Instr.10"}, {257, u"Instr.11"}, {258, u"Instr.12"}, {259, u"File 1"},
    {260, u"File 2"}, {261, u"File 3"}, {262, u"File 4"}, {263, u"File 5"}, {264, u"File 6"},
    {265, u"File 7"}, {266, u"File 8"}, {267, u"Not"}, {268, u"F"},
    {269, u"  Failed to load RAW result file for channel no."},
    {270, u"  Failed to load CLK result file for channel no."},
    {271, u"  Settings file could not be opened! All parameter values will be set by default!"},
    {272, u"  Failed to create or overwrite settings file!"},
    {273, u"The operation of the Analyzer according to the tables is impossible without permanent connecting to the PC.\nDo you really want to abort working on the tables and disconnect from the Instrument?"},
    {274, u". I subrange "}, {275, u" Table U. I subrange "}, {276, u" Table I between "},
    {277, u" Table I not less "}, {278, u" Table I no more "}, {279, u" Table I."},
    {280, u" Table P between "}, {281, u" Table P not less "}, {282, u" Table P no more "},
    {283, u" Table P."}, {284, u" Table R to "}, {285, u" Table R."},
    {286, u"  Failed to establish connection with the Analyzer"},
    {287, u"  It was not possible to establish connection with the Switch!"},
    {288, u"  File of RAW measurement results for channel no."},
    {289, u"  File of CLK measurement results for channel no."}, {290, u" could not be opened!"},
    {291, u"  Failed to add data to RAW measurement file for channel no."},
    {292, u"  Failed to add data to CLK measurement file for channel no."},
    {293, u"  ERROR! This file is already in use on channel no."},
    {294, u"  ERROR! This file is already in use by Instrument no."},
    {295, u"  ATTENTION!\n  The selected file is not empty and contains data.\n  Please select another file or the all previous data in this file will be lost!"},
    {296, u"Analyzer: QVMA1  IP: "}, {297, u"Analyzer: QVMA2  IP: "},
    {298, u"Analyzer: QVMA8  IP: "}, {299, u"Analyzer: QVMB2  IP: "},
    {300, u"Analyzer: QVMB12  IP: "}, {301, u"Analyzer: QVMM ID: "},
    {302, u"Analyzer: QVMH1 ID: "}, {303, u"Analyzer: QVMH2 ID: "}, {304, u"  Channel: "},
    {305, u"  Channels: "}, {306, u"Preparation:"}, {307, u"Program:"}, {308, u"Completion:"},
    {309, u"Preset number of cycles: "}, {310, u"Limitation"}, {311, u"Data recording period: "},
    {312, u"Testing started: "},
    {313, u"  The RAW file of measurement results could not be prepared!"},
    {314, u"  The CLK file of measurement results could not be prepared!"},
    {315, u"Aborted by User: "}, {316, u"Object: "},
    {317, u"  File of test program could not be opened!"},
    {318, u"  File of test program could not be saved!"},
    {319, u"  Failed to load test program file data!"},
    {320, u"Set the program as on the previous\nchannel (Instrument)?"},
    {321, u"  The selected file of RAW result could not be opened!"},
    {322, u"  The selected RAW-file is corrupted!"},
    {323, u"  The required RAW result file is corrupted!"},
    {324, u"  The selected file of CLK results could not be opened!"},
    {325, u"  The selected file of CLK results is corrupted!"},
    {326, u"  The selected File 1 could not be opened!"},
    {327, u"  The selected File 1 is corrupted!"},
    {328, u"  The selected File 2 could not be opened!"},
    {329, u"  The selected File 2 is corrupted!"}, {330, u"  File 2 could not be saved!"},
    {331, u"Make a correction the ESR / ESRa values in the File 1?"},
    {332, u"Make a correction the ESR / ESRa values in the File 2?"},
    {333, u"  Unable to add data from file 2 to file 1!"},
    {334, u"Add data from file 2 to file 1?"},
    {335, u"  File 2 contains not enough lines to add to file 1!"},
    {336, u"  Time format in file 1 not defined!"},
    {337, u"  Time format in file 2 not defined!"},
    {338, u"  Last line of file 1 contains corrupted data!"},
    {339, u"  Last line of file 2 contains corrupted data!"},
    {340, u"  First significant line of file 1 contains corrupted data!"},
    {341, u"  First significant line of file 2 contains corrupted data!"},
    {342, u"  Voltage table file could not be opened!"},
    {343, u"  Current table file could not be opened!"},
    {344, u"  Power table file could not be opened!"},
    {345, u"  Resistance table file could not be opened!"},
    {346, u"  There are not enough lines in the voltage table to work!"},
    {347, u"  There are not enough lines in the current table to work!"},
    {348, u"  There are not enough lines in the power table to work!"},
    {349, u"  There are not enough lines in the resistance table to work!"},
    {350, u"  Failed to get data from line no.1 of the voltage table!"},
    {351, u"  Failed to get data from line no.1 of the current table!"},
    {352, u"  Failed to get data from line no.1 of the power table!"},
    {353, u"  Failed to get data from line no.1 of the resistance table!"},
    {354, u"  Failed to get data from line no."}, {355, u" of the voltage table!"},
    {356, u" of the current table!"}, {357, u" of the power table!"},
    {358, u" of the resistance table!"},
    {359, u"  The times in the voltage table are not incremental! See line no."},
    {360, u"  The times in the current table are not incremental! See line no."},
    {361, u"  The times in the power table are not incremental! See line no."},
    {362, u"  The times in the resistance table are not incremental! See line no."},
    {363, u"  Line no.1 of the resistance table contains an invalid resistance value!"},
    {364, u"Working with tables is impossible without running Vx316 application on the PC.\nDo you really want to abort working on the tables and close Vx316 application?"},
    {365, u") is outside of the operating range of the Analyzer!"}, {366, u" V, see. line no."},
    {367, u" A, see. line no."}, {368, u" W, see. line no."}, {369, u" Ohm, see. line no."},
    {370, u"  Executable voltage value according to voltage table ("},
    {371, u"  Executable current value according to current table ("},
    {372, u"  Executable power value according to power table ("},
    {373, u"  Executable resistance value according to resistance table ("},
    {374, u"  Failed to get data from the last line of the voltage table!"},
    {375, u"  Failed to get data from the last line of the current table!"},
    {376, u"  Failed to get data from the last line of the power table!"},
    {377, u"  Failed to get data from the last line of the resistance table!"},
    {378, u"  Firmware file could not be opened!"}, {379, u"  The firmware file has wrong size!"},
    {380, u"  Failed to get data from firmware file!"},
    {381, u"Parallel working of the instruments is impossible without a permanent connection with Vx316 application.\nDo you really want to abort parallel working and disconnect the Instrument?"},
    {382, u"Parallel working of the instruments is impossible without running Vx316 application on the PC.\nDo you really want to abort parallel working of the Instruments and close Vx316 application?"},
    {383, u"BY PRESSING THE \"Yes\" BUTTON,\nYOU ACCEPT THAT YOU HAVE CAREFULLY READ\nTHE OPERATOR'S MANUAL FOR THE ANALYZER,\nINCLUDING THE \"SAFETY PRECAUTIONS\" SECTION,\nAND ASSUME SOLELY ALL RESPONSIBILITY\nFOR ANY CONSEQUENCES OF USE OF THE INSTRUMENT,\nINCLUDING FIRE AND EXPLOSION OF THE TESTED DLV\nCAUSED BY THE INCLUDING, BUT NOT LIMITED TO,\nINCORRECT CONNECTION OF THE TESTED DLV,\nWRONG SELECTION OF TESTING MODES,\nINCORRECT SELECTION OF PARAMETER VALUES,\nNON-COMPLIANCE WITH SAFETY INSTRUCTIONS\nWHEN WORKING WITH THE INSTRUMENT\nAND/OR WITH THE DLV!"},
    {384, u"WARNING!"},
};

// The Russian texts that are fixed by the product, not left to wording.
const Entry kRussianFixed[] = {
    {0, u" АНАЛИЗАТОР ХИМИЧЕСКИХ ИСТОЧНИКОВ ТОКА QVMA1"},
    {1, u" АНАЛИЗАТОР ХИМИЧЕСКИХ ИСТОЧНИКОВ ТОКА QVMA2"},
    {2, u" АНАЛИЗАТОР ХИМИЧЕСКИХ ИСТОЧНИКОВ ТОКА QVMA8"},
    {3, u"Vx316 АНАЛИЗАТОР(Ы) ХИМИЧЕСКИХ ИСТОЧНИКОВ ТОКА QVMM"},
    {4, u" АНАЛИЗАТОР ХИМИЧЕСКИХ ИСТОЧНИКОВ ТОКА QVMB2"},
    {5, u" АНАЛИЗАТОР ХИМИЧЕСКИХ ИСТОЧНИКОВ ТОКА QVMB12"},
    {6, u"Vx316 АНАЛИЗАТОР(Ы) ХИМИЧЕСКИХ ИСТОЧНИКОВ ТОКА QVMH1"},
    {7, u"Vx316 АНАЛИЗАТОР(Ы) ХИМИЧЕСКИХ ИСТОЧНИКОВ ТОКА QVMH2"},
    {8, u" АНАЛИЗАТОР ХИМИЧЕСКИХ ИСТОЧНИКОВ ТОКА"}, {9, u" Выбор канала для настройки "},
    {10, u" Выбор прибора для настройки "}, {59, u"ИНИЦИАЛ."}, {60, u"ПРОСТОЙ"},
    {61, u"ТСТ ЗВРШН"}, {64, u"ИЗМЕР. ESR"}, {72, u"РЕЛАКСАЦ."}, {88, u"НЕТ ПРОШ."},
    {89, u"ОБНОВЛ-Е"}, {117, u"КАЛИБРВКА"}, {118, u"ПОВЕРКА"}, {128, u"Нет"}, {129, u"Заряд CC"},
    {130, u"Заряд CP"}, {131, u"Заряд CV"}, {132, u"Разряд CC"}, {133, u"Разряд CP"},
    {134, u"Разряд CR"}, {135, u"Разряд CV"}, {136, u"Релаксация"}, {137, u"Развертка U"},
    {138, u"Развертка I"}, {139, u"Развертка P"}, {140, u"Развертка R"}, {141, u"Импульсы U"},
    {142, u"Импульсы I"}, {143, u"Импульсы P"}, {144, u"Импульсы R"}, {145, u"Таблица U"},
    {146, u"Таблица I"}, {147, u"Таблица P"}, {148, u"Таблица R"}, {149, u"Самописец U"},
    {150, u"Пауза"}, {152, u"Файл не выбран!"}, {153, u"Файл не выбран"}, {154, u"Ведущ"},
    {155, u"Ведом"}, {156, u"Время"}, {157, u"Графики "}, {158, u"IP ПК:  "},
    {159, u" Прибор № "}, {160, u" обновление прошивки "}, {166, u"обновление "}, {173, u"ЕСТЬ"},
    {174, u"НЕТ"}, {175, u"ПРОИЗОШЛО"}, {176, u"НОРМА"}, {177, u"ОТКАЗ"}, {178, u"ПОДКЛ."},
    {179, u"ОТКЛ."}, {180, u"ВН.ДИАП."}, {181, u"E"}, {182, u"Н"}, {183, u"СБ"},
    {184, u"ДОСТУП."}, {185, u"НЕТ СВ."}, {186, u"Нарб:"}, {187, u"t° шунта:"},
    {188, u"Напряж.ИП:"}, {189, u"Перегрев шнт.:"}, {190, u"МЗР:"}, {191, u"t° инврт.:"},
    {192, u"Соед. МЗР:"}, {193, u"Перегрев инв.:"},
    {194, u"   Цикл   Шаг  Время,s    U,V    I,mA  ESR,R    Q,mAh    E,mWh"},
    {195, u"   Цикл   Шаг  Время,m    U,V    I,mA  ESR,R    Q,mAh    E,mWh"},
    {196, u"   Цикл   Шаг  Время,h    U,V    I,mA  ESR,R    Q,mAh    E,mWh"},
    {197, u"   Цикл   Шаг  Время,d    U,V    I,mA  ESR,R    Q,mAh    E,mWh"},
    {198, u"   Цикл   Шаг    Время    U,V    I,mA  ESR,R    Q,mAh    E,mWh"},
    {199, u"   Цикл   Шаг  Время,s    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"},
    {200, u"   Цикл   Шаг  Время,m    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"},
    {201, u"   Цикл   Шаг  Время,h    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"},
    {202, u"   Цикл   Шаг  Время,d    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"},
    {203, u"   Цикл   Шаг    Время    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"},
    {204, u"   Цикл   Шаг  Длит.,s   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%"},
    {205, u"   Цикл   Шаг  Длит.,m   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%"},
    {206, u"   Цикл   Шаг  Длит.,h   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%"},
    {207, u"   Цикл   Шаг  Длит.,d   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%"},
    {208, u"   Цикл   Шаг Длит-сть   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%"},
    {209, u"   Цикл   Шаг  Длит.,s   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"},
    {210, u"   Цикл   Шаг  Длит.,m   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"},
    {211, u"   Цикл   Шаг  Длит.,h   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"},
    {212, u"   Цикл   Шаг  Длит.,d   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"},
    {213, u"   Цикл   Шаг Длит-сть   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"},
    {214, u"Не измер."}, {230, u" Период ESR: "}, {231, u". Длительность ESR: "}, {233, u"от"},
    {234, u"до"}, {235, u"на"}, {236, u"и"}, {237, u"или"}, {238, u"в течение "}, {239, u"между"},
    {240, u"не задано"}, {241, u" Uмин: "}, {242, u"; Uмакс: "}, {243, u"; ICHмакс: "},
    {244, u"; IDCHмакс: "}, {245, u"; t°мин: "}, {246, u"; t°макс: "}, {267, u"Нет"}, {268, u"Ф"},
    {269, u"  Не удалось открыть файл RAW-результатов для канала №"},
    {272, u"  Не удалось создать или сохранить файл настроек!"},
    {286, u"  Не удалось установить соединение с Прибором"}, {290, u" не может быть открыт!"},
    {293, u"  ОШИБКА! Этот файл уже используется на канале №"}, {296, u"Анализатор: QVMA1  IP: "},
    {297, u"Анализатор: QVMA2  IP: "}, {298, u"Анализатор: QVMA8  IP: "},
    {299, u"Анализатор: QVMB2  IP: "}, {300, u"Анализатор: QVMB12  IP: "},
    {301, u"Анализатор: QVMM № "}, {302, u"Анализатор: QVMH1 № "}, {303, u"Анализатор: QVMH2 № "},
    {304, u"  Канал: "}, {305, u"  Каналы: "}, {306, u"Подготовка:"}, {307, u"Программа:"},
    {308, u"Завершение:"}, {309, u"Заданное количество циклов: "}, {310, u"Ограничения"},
    {311, u"Период сохранения данных: "}, {312, u"Тест начат: "},
    {315, u"Прервано Пользователем: "}, {316, u"Объект: "},
    {330, u"  Файл 2 сохранить не удалось!"}, {354, u"  Не удалось получить данные из строки №"},
    {355, u" таблицы напряжения!"}, {366, u" V, см. строку №"}, {384, u"ВНИМАНИЕ!"},
};

// Formats the running numbers of the numbered names. std::to_chars ignores the locale, so no
// grouping marks or local digits can get into an expected text. The callers pass 1 to 12, which
// needs at most two of the eight characters.
QString Dec(int n) {
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  // to_chars writes no terminating zero, so the length has to come from the end pointer it
  // returns. For 12 the pointer is buf + 2 and the result is the two characters "12".
  return QString::fromLatin1(buf, r.ptr - buf);
}

// QChar and char16_t are both one UTF-16 unit wide, which is what lets the pointer be
// reinterpreted. The constructor copies the characters, so the result does not depend on the view,
// and the explicit size means that no terminator is needed.
QString Q(std::u16string_view s) { return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size())); }

// Builds a full table from entries plus the numbered names; fails the test when
// a slot is given twice or left out.
std::array<QString, kMsgSlots> Expected(const Entry* begin, const Entry* end, bool russian) {
  // Slots that are not put stay null strings. For Russian that is the mark of a text whose wording
  // is not fixed, and GivenRussianSlotsAreExact skips such slots by testing isEmpty().
  std::array<QString, kMsgSlots> t;
  // The braces matter: they start every counter at zero. The counts are kept apart from the texts
  // because a second put on a slot overwrites the first text and would otherwise leave no trace.
  std::array<int, kMsgSlots> count{};
  // The one way into the table, so that text and count stay in step. The slot is used as an index
  // without a range check, so entries must lie in 0 to kMsgSlots - 1.
  auto put = [&](int slot, const QString& text) {
    t[slot] = text;
    ++count[slot];
  };
  for (const Entry* e = begin; e != end; ++e) put(e->slot, Q(e->text));
  // Four runs of twelve names fill slots 11 to 58 without gaps: 11..22, 23..34, 35..46 and 47..58.
  // The offsets are one below the first slot of each run because n starts at 1; n = 12 in the
  // first run gives slot 22, and n = 1 in the second gives 23.
  for (int n = 1; n <= 12; ++n) {
    put(10 + n, (russian ? u"Пр"_s : u"Is"_s) + Dec(n));
    put(22 + n, (russian ? u"Прибор "_s : u"Instrument "_s) + Dec(n));
    // The comparison goes by character code, so a Cyrillic letter that looks just like this K
    // would make slots 35 to 46 fail although the printed texts look alike.
    put(34 + n, (russian ? u"K"_s : u"Ch"_s) + Dec(n));  // Latin K
    put(46 + n, (russian ? u"Kн. "_s : u"Ch "_s) + Dec(n));
    // The blank is dropped from 10 on, so that all twelve names are seven characters long: "Приб.
    // 9" and "Приб.10". The English names of slots 247 to 258 are written out in kEnglish, hence
    // the condition; putting them here as well would count them twice.
    if (russian) put(246 + n, (n < 10 ? u"Приб. "_s : u"Приб."_s) + Dec(n));
  }
  // Slots 259 to 266. As with the names above, the English forms "File 1" to "File 8" stand in
  // kEnglish.
  if (russian)
    for (int n = 1; n <= 8; ++n) put(258 + n, u"Файл "_s + Dec(n));
  // Applies to both languages. ADD_FAILURE does not leave the function, so one run reports every
  // repeated slot, and the table is still returned for the caller's own checks.
  for (int slot = 0; slot < kMsgSlots; ++slot)
    if (count[slot] > 1) ADD_FAILURE() << "slot " << slot << " listed twice";
  // Completeness is asked of the English list alone. The Russian one is partial by design, so a
  // gap there is no failure.
  if (!russian)
    for (int slot = 0; slot < kMsgSlots; ++slot)
      if (count[slot] != 1) ADD_FAILURE() << "slot " << slot << " missing from the expected table";
  return t;
}

// Each call builds the table anew and repeats the slot checks, so a mistake in kEnglish shows up
// in every test that calls this.
std::array<QString, kMsgSlots> ExpectedEnglish() {
  return Expected(std::begin(kEnglish), std::end(kEnglish), false);
}

// Slots whose Russian text is fixed (non-empty in the returned table).
std::array<QString, kMsgSlots> ExpectedRussian() {
  return Expected(std::begin(kRussianFixed), std::end(kRussianFixed), true);
}

// Slots that read the same in both languages.
std::vector<int> SameInBothLanguages() {
  // These 24 slots, nine mode codes and the periods 215 to 229, are absent from kRussianFixed. The
  // comparison with the English texts is what pins their Russian wording. Slot 214, "Not meas.",
  // is left out because it is translated.
  std::vector<int> s = {65, 66, 67, 68, 69, 70, 71, 87, 151};
  for (int slot = 215; slot <= 229; ++slot) s.push_back(slot);
  return s;
}

// Puts quotes round a text for failure messages, so that blanks at its ends can be seen; many of
// these texts differ in just such blanks.
std::string Show(const QString& s) { return '"' + s.toStdString() + '"'; }

// Compares against literals kept in the test, not against anything derived from the table under
// test. EXPECT_EQ carries on after a mismatch, so one run lists every wrong slot.
TEST(MsgTable, EveryEnglishSlotIsExact) {
  const auto expected = ExpectedEnglish();
  const auto& en = EnglishMsgTexts();
  for (int slot = 0; slot < kMsgSlots; ++slot)
    EXPECT_EQ(en[slot], expected[slot]) << "slot " << slot;
}

TEST(MsgTable, GivenRussianSlotsAreExact) {
  const auto expected = ExpectedRussian();
  const auto& ru = RussianMsgTexts();
  // Counts the slots really compared. Without it, a fixed list that had become empty would let the
  // loop skip everything and the test would pass.
  int checked = 0;
  for (int slot = 0; slot < kMsgSlots; ++slot) {
    if (expected[slot].isEmpty()) continue;
    ++checked;
    EXPECT_EQ(ru[slot], expected[slot]) << "slot " << slot;
  }
  // The fixed list has 142 entries and the loops in Expected() add 68 numbered names, 210 in all.
  // The bound leaves room for a few removals but fails if either part is lost, since neither
  // reaches 180 alone.
  EXPECT_GT(checked, 180);
  for (int slot : SameInBothLanguages())
    EXPECT_EQ(RussianMsgTexts()[slot], EnglishMsgTexts()[slot]) << "slot " << slot;
}

// Covers the slots that the exact comparison skips as well: a Russian text with free wording must
// still be there and must have every character in code page 1251.
TEST(MsgTable, EveryRussianSlotIsSetAndFitsCp1251) {
  const auto& ru = RussianMsgTexts();
  for (int slot = 0; slot < kMsgSlots; ++slot) {
    EXPECT_FALSE(ru[slot].isEmpty()) << "slot " << slot;
    EXPECT_TRUE(plat::isCp1251Encodable(ru[slot])) << "slot " << slot << ": " << Show(ru[slot]);
  }
}

// Texts are joined with numbers and other texts, so the blanks and marks at
// their ends, and the line breaks, must match the English ones.
TEST(MsgTable, RussianTextsKeepTheShapeOfTheEnglishOnes) {
  const auto& en = EnglishMsgTexts();
  const auto& ru = RussianMsgTexts();
  for (int slot = 0; slot < kMsgSlots; ++slot) {
    const QString& e = en[slot];
    const QString& r = ru[slot];
    SCOPED_TRACE("slot " + std::to_string(slot) + ": " + Show(e) + " / " + Show(r));
    // Checking for two blanks and then for one tells apart none, one, and two or more. Three
    // blanks count as two, which the title lines need: slot 194 starts with two blanks in English
    // and three in Russian, and passes.
    EXPECT_EQ(e.startsWith(u"  "), r.startsWith(u"  "));
    EXPECT_EQ(e.startsWith(u' '), r.startsWith(u' '));
    EXPECT_EQ(e.endsWith(u"  "), r.endsWith(u"  "));
    EXPECT_EQ(e.endsWith(u' '), r.endsWith(u' '));
    // Some texts are the tail of a longer message, such as slot 355, " of the voltage table!". A
    // mark lost here would be missing from the end of the whole message.
    EXPECT_EQ(e.endsWith(u'!'), r.endsWith(u'!'));
    EXPECT_EQ(e.endsWith(u'?'), r.endsWith(u'?'));
    // Counts the breaks but not where they fall, so a translation may wrap its lines at other
    // words as long as the number of lines is the same. Slot 320, for example, has one break and
    // must stay on two lines.
    EXPECT_EQ(e.count(u'\n'), r.count(u'\n'));
    // Asked of the Russian texts alone, because the English ones are compared character by
    // character elsewhere. A CR LF pair would pass the count above, which looks at the line feed
    // only.
    EXPECT_FALSE(r.contains(u'\r'));
  }
  // Thirteen breaks make fourteen lines. The loop has already compared the count with the English
  // text; the fixed number also catches a change made to both languages at once.
  EXPECT_EQ(ru[383].count(u'\n'), 13);
  EXPECT_TRUE(ru[383].contains(u"\"Да\""));
  // Checks that the notice is in capitals except for the quoted button name. toUpper() returns a
  // changed copy in which "Да" has become "ДА"; replace() turns that back, so the two sides are
  // equal only if everything else was in capitals already.
  EXPECT_EQ(ru[383], ru[383].toUpper().replace(u"\"ДА\""_s, u"\"Да\""_s));
}

TEST(MsgTable, StateAndFaultNamesAreShortCapitals) {
  const auto& en = EnglishMsgTexts();
  const auto& ru = RussianMsgTexts();
  // Slots 59 to 127 run from "INIT" to "DM ALM". The limits are tight: "TST CMPLT" uses all nine
  // characters in English, and "ИЗМЕР. ESR" all ten in Russian.
  for (int slot = 59; slot <= 127; ++slot) {
    EXPECT_LE(en[slot].size(), 9) << "slot " << slot << ": " << Show(en[slot]);
    EXPECT_LE(ru[slot].size(), 10) << "slot " << slot << ": " << Show(ru[slot]);
    // toUpper() leaves digits, blanks and signs as they are, so names with a "+" or a full stop
    // pass. Names kept in Latin letters, such as slots 65 to 71, pass as well.
    EXPECT_EQ(ru[slot], ru[slot].toUpper()) << "slot " << slot;
  }
}

TEST(MsgTable, RussianFirmwareStatusIsLowerCaseAndErrorsEndInBang) {
  const auto& ru = RussianMsgTexts();
  for (int slot = 161; slot <= 172; ++slot) {
    // front() must not be called on an empty string, so this relies on each of these slots having
    // a text. A leading blank or digit would also fail, as neither is a lower-case letter.
    EXPECT_TRUE(ru[slot].front().isLower()) << "slot " << slot;
    // From 167 on the texts report an end, and that includes the success message "update
    // completed!", not just the errors. The progress texts 161 to 166 are compared with the
    // English endings in the shape test.
    if (slot >= 167) {
      EXPECT_TRUE(ru[slot].endsWith(u'!')) << "slot " << slot;
    }
  }
}

TEST(MsgTable, TitleLinesHaveTheWidthOfTheirDataLines) {
  // The nine characters of the time column, padded on the left. The first four carry a unit, in
  // the order s, m, h, d; the fifth is the form without a unit. The order must match that of the
  // slots, since k indexes these arrays directly.
  const std::u16string_view rawEn[5] = {u"   Time,s", u"   Time,m", u"   Time,h", u"   Time,d", u"     Time"};
  const std::u16string_view rawRu[5] = {u"  Время,s", u"  Время,m", u"  Время,h", u"  Время,d", u"    Время"};
  const std::u16string_view clkEn[5] = {u"    Drt,s", u"    Drt,m", u"    Drt,h", u"    Drt,d", u" Duration"};
  const std::u16string_view clkRu[5] = {u"  Длит.,s", u"  Длит.,m", u"  Длит.,h", u"  Длит.,d", u" Длит-сть"};
  const auto& en = EnglishMsgTexts();
  const auto& ru = RussianMsgTexts();
  for (int slot = 194; slot <= 213; ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    // The twenty slots are ten of the raw kind, 194 to 203, followed by ten of the clk kind. Each
    // ten is made of two groups of five time formats, one group per set of value columns.
    const bool clk = slot >= 204;
    // The position within a group of five. Slot 201 gives 7 % 5 = 2, the hour form; slot 208 gives
    // 14 % 5 = 4, the form without a unit.
    const int k = (slot - 194) % 5;
    // Both widths are sums of columns: 13 for cycle and step, 9 for the time and 40 for the values
    // make 62; the clk lines have 42 more characters of values, which makes 104.
    const qsizetype width = clk ? 104 : 62;
    EXPECT_EQ(en[slot].size(), width);
    EXPECT_EQ(ru[slot].size(), width);
    EXPECT_TRUE(en[slot].startsWith(u"  Cycle  Step"));
    // The Russian words are shorter and take more blanks, so that both beginnings are 13
    // characters long and the time column starts at the same place in either language.
    EXPECT_TRUE(ru[slot].startsWith(u"   Цикл   Шаг"));
    // Takes characters 13 to 21, counted from zero. For slot 205, clk is true and k is 1, so the
    // English text must be "    Drt,m" and the Russian one "  Длит.,m".
    EXPECT_EQ(en[slot].mid(13, 9), Q(clk ? clkEn[k] : rawEn[k]));
    EXPECT_EQ(ru[slot].mid(13, 9), Q(clk ? clkRu[k] : rawRu[k]));
    // The value columns are the same in both languages.
    EXPECT_EQ(en[slot].mid(22), ru[slot].mid(22));
    // Code page 1251 uses one byte per character, so a line that can be encoded in it has the same
    // width in bytes as the width checked above.
    EXPECT_TRUE(plat::isCp1251Encodable(ru[slot]));
  }
}

TEST(MsgTable, FillsSetEverySlotAndLeaveNothingOfTheOtherLanguage) {
  // Marks every slot first, so that one the fill forgets still reads "stale" and breaks the
  // comparison, whatever an earlier test left in this shared table.
  MsgTxt.fill(u"stale"_s);
  SetMsgTxtEnglish();
  EXPECT_EQ(MsgTxt, EnglishMsgTexts());
  // The line above shows that the fill agrees with the table it comes from; this one checks the
  // result against the test's own literals.
  EXPECT_EQ(MsgTxt, ExpectedEnglish());

  MsgTxt.fill(u"stale"_s);
  SetMsgTxtRussian();
  EXPECT_EQ(MsgTxt, RussianMsgTexts());

  // Fills straight over the Russian texts, without marking the slots first. This is the change of
  // language itself, and any Russian text left behind would show.
  SetMsgTxtEnglish();
  EXPECT_EQ(MsgTxt, ExpectedEnglish());
  // A second fill in the same language must change nothing; a fill that appended to the texts
  // instead of replacing them would fail here. It also leaves the shared table in English at the
  // end of the test.
  SetMsgTxtEnglish();
  EXPECT_EQ(MsgTxt, ExpectedEnglish());
}

// The step-mode lists and ESR-period lists are compared item by item with
// their slots, so no two step names and no two ESR periods may read the same.
TEST(MsgTable, ListItemsAreDistinctInEachLanguage) {
  // Taking the address works because both functions return a reference to a table rather than a
  // temporary; the pointers let one loop serve both languages.
  for (const auto* table : {&EnglishMsgTexts(), &RussianMsgTexts()}) {
    // Texts need to differ only within one range, with both ends included. "Not" stands in slot
    // 128 and again in 267, which is fine because the two belong to different ranges. Starting b
    // at a + 1 compares each pair once: the 24 step names give 276 comparisons per language.
    for (auto [first, last] : {std::pair{128, 151}, std::pair{214, 229}, std::pair{259, 267},
                               std::pair{247, 258}, std::pair{47, 58}})
      for (int a = first; a <= last; ++a)
        for (int b = a + 1; b <= last; ++b)
          EXPECT_NE((*table)[a], (*table)[b]) << "slots " << a << " and " << b;
  }
}

}  // namespace
