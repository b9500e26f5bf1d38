#!/usr/bin/env python3
# Derives by hand, from the calibration's own formulas, the report of a
# two-instrument QVMH1 calibration on the test bench, and writes it as
# qvmh1_two_instruments.txt (cp1251, CR LF). It shares no code with the
# program: the instruments' true zeros and gains, the currents they drive,
# the shunts of the switch and the multimeter's nine-digit replies give the
# ADC results and the readings; the offsets and multipliers follow from them.
# The date line of the header varies: the test checks it by its form.
import math
import os

# The test bench: the supply at 40 V, the shunts of the four sub-ranges
# (amperes per volt read across them), the current each sub-range drives.
SUPPLY = 40.0
SHUNT = {3: 0.9988154049297534, 2: 5.148047551485624, 1: 24.76311603203753, 0: 124.0299309029255}
CURRENT = {3: 0.2, 2: 1.0, 1: 5.0, 0: 25.0}
K_MC = {3: 128000000.0, 2: 32000000.0, 1: 8000000.0, 0: 2000000.0}
K_MAIN = {3: 4194304000000.0, 2: 1048576000000.0, 1: 262144000000.0, 0: 65536000000.0}
K_T = {3: -33, 2: -16, 1: -127, 0: -134}
TITLES = {
    (3, True): "Ток заряда. Д-н 3. +0.2А", (3, False): "Ток разряда. Д-н 3. -0.2А",
    (2, True): "Ток заряда. Д-н 2. +1А", (2, False): "Ток разряда. Д-н 2. -1А",
    (1, True): "Ток заряда. Д-н 1. +5А", (1, False): "Ток разряда. Д-н 1. -5А",
    (0, True): "Ток заряда. Д-н 0. +25А", (0, False): "Ток разряда. Д-н 0. -25А",
}

# The two instruments as the test's fakes are built: serial number, own
# temperature, zero of each input, counts per volt of the voltage inputs,
# counts per ampere of the current inputs per sub-range.
INSTRUMENTS = [
    dict(serial=0x0123456789ABCDEF, t=25,
         zero=dict(UBt=120, UOt=2, UsP=300000, UsN=290000, IoPMc=40, IoNMc=41, IoP=100000, IoN=101000),
         volts=dict(UBt=75, UOt=76, UsP=150000, UsN=149000),
         amps=dict(IoPMc={3: 16375, 2: 2760, 1: 509, 0: 104.4}, IoP={3: 38375000, 2: 6450000, 1: 1190000, 0: 243600},
                   IoNMc={3: 15895, 2: 2689, 1: 496, 0: 101.6}, IoN={3: 37000000, 2: 6290000, 1: 1170000, 0: 238000})),
    dict(serial=0xFEDCBA9876543210, t=35,
         zero=dict(UBt=110, UOt=3, UsP=280000, UsN=310000, IoPMc=35, IoNMc=45, IoP=90000, IoN=110000),
         volts=dict(UBt=76, UOt=75, UsP=152000, UsN=148000),
         amps=dict(IoPMc={3: 16450, 2: 2770, 1: 510, 0: 105}, IoP={3: 39000000, 2: 6500000, 1: 1200000, 0: 245000},
                   IoNMc={3: 15900, 2: 2680, 1: 495, 0: 102}, IoN={3: 37500000, 2: 6300000, 1: 1180000, 0: 240000})),
]


def r(x):
    """Round half up."""
    return math.floor(x + 0.5)


def dmm(v):
    """What the program reads of a multimeter reply: nine significant digits."""
    return float("%.8e" % v)


def instrument_lines(inst):
    z, g = inst["zero"], inst["volts"]
    out = []
    # Zero volts: the results at 0 V are the offsets.
    ubt_a0, usp_a0, usn_a0 = z["UBt"], z["UsP"], z["UsN"]
    out += ["Все напряжения. 0В. Ок.", "  UBtA0 %d" % ubt_a0, "  UsPA0 %d" % usp_a0, "  UsNA0 %d" % usn_a0]
    # 40 V from the supply.
    u = dmm(SUPPLY)
    at40 = {k: z[k] + round(SUPPLY * g[k]) for k in g}
    out += ["Все напряжения. 40В. Ок. ",
            "  UBtMlt %d" % r(u * 1000000.0 / (at40["UBt"] - ubt_a0)),
            "  UOtMlt %d" % r(u * 1000000.0 / at40["UOt"]),
            "  UsPMlt %d" % r(u * 65536000000.0 / (at40["UsP"] - usp_a0)),
            "  UsNMlt %d" % r(u * 65536000000.0 / (at40["UsN"] - usn_a0))]
    # Zero current: the results without current are the offsets.
    out += ["Все токи. 0А. Ок.", "  IoPMcA0 %d" % z["IoPMc"], "  IoNMcA0 %d" % z["IoNMc"],
            "  IoPA0 %d" % z["IoP"], "  IoNA0 %d" % z["IoN"]]
    # Eight current points: charge then discharge in sub-ranges 3 to 0.
    for sub in (3, 2, 1, 0):
        for charge in (True, False):
            side = "P" if charge else "N"
            amps = CURRENT[sub] if charge else -CURRENT[sub]
            reading = dmm(amps / SHUNT[sub])
            iref = reading * SHUNT[sub] if charge else -reading * SHUNT[sub]
            mc_adc = z["Io%sMc" % side] + round(CURRENT[sub] * inst["amps"]["Io%sMc" % side][sub])
            main_adc = z["Io%s" % side] + round(CURRENT[sub] * inst["amps"]["Io%s" % side][sub])
            mc = r(iref * K_MC[sub] / (mc_adc - z["Io%sMc" % side]))
            t = iref * K_MAIN[sub] / (main_adc - z["Io%s" % side])
            t = t - (inst["t"] - 25) * t * K_T[sub] * 1.4901161193847656e-06
            out += [TITLES[(sub, charge)] + ". Ок.",
                    "  Io%sMcRg%dMlt %d" % (side, sub, mc),
                    "  Io%sRg%dMlt   %d" % (side, sub, r(t))]
    out.append("Прибор № %016X откалиброван!" % inst["serial"])
    return out


def report():
    lines = ["QVMH1 КАЛИБРОВКА", "01.01.2000 00:00:00"]
    for inst in INSTRUMENTS:
        lines.append("#### QVMH1 № %016X ####" % inst["serial"])
        lines += instrument_lines(inst)
    return lines


if __name__ == "__main__":
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "qvmh1_two_instruments.txt")
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in report()).encode("cp1251"))
