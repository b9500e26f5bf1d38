#!/usr/bin/env python3
"""Writes qvmb2_calibration.txt: the report of an automatic calibration of
channels 1 and 2 of a QVMB2 on the bench of cl_stp_qvmb_run_test.cpp, worked
out from the calibration rules and the bench's behaviour alone (this script
never runs the program).

The bench: the supply gives 20 V to the voltage sensors and 2.232 V / 3.732 V
to the temperature input; in the current modes the analyzer drives
0.083127, 0.431873, 1.628337 or 8.311327 A (sub-ranges 3, 2, 1, 0; negative
while discharging) through the switch's shunt, which the multimeter reads as
the current over the shunt's conductance, to nine digits. Until it has been sent a reference (ClVl not 0)
the analyzer reads the sensor's quantity with a gain error
e = ((mode x 7 + channel x 3) mod 11 - 5) x 0.0002 (temperature: an offset of
e x 500 degrees); once sent one it reports that reference.

Timing on the bench (one status frame, one switch frame and one multimeter
exchange a second): the analyzer shows a requested mode two calls after the
request, and the value the machine sets in a call reaches the reading two
calls later, so every point's first two readings are uncalibrated. The
multimeter's reading is one second old, so the service-sensor current points,
where the current starts with the point's own mode, take their first reading
a call later (step clock 3) than the other points (step clock 2).

The date line of the header varies; the test checks its form and takes it
from this file.
"""
import math
import os
from decimal import Decimal, ROUND_HALF_UP

TEXTS = {
    'VCOLS': '  Uобр.,В  Uизм.,В  Ош.,%',
    'ICOLS': '  Iобр.,A  Iизм.,A  Ош.,%',
    'TCOLS': ' Tобр.,°С Tизм.,°С  Ош.,%',
    'UZERO': 'U -> 0 ',
    'OK': ' Ок.',
    'ALLU_L': 'Все напряжения. Уровень L. ',
    'ALLU_L_OK': 'Все напряжения. Уровень L. Ок.',
    'ALLI3': 'Все токи. Поддиап-н 3. Уровень L. ',
    'ALLI3_OK': 'Все токи. Поддиап-н 3. Уровень L. Ок.',
    'ALLI2': 'Все токи. Поддиап-н 2. Уровень L. ',
    'ALLI2_OK': 'Все токи. Поддиап-н 2. Уровень L. Ок.',
    'ALLI1': 'Все токи. Поддиап-н 1. Уровень L. ',
    'ALLI1_OK': 'Все токи. Поддиап-н 1. Уровень L. Ок.',
    'ALLI0': 'Все токи. Поддиап-н 0. Уровень L. ',
    'ALLI0_OK': 'Все токи. Поддиап-н 0. Уровень L. Ок.',
    'H_UBT': 'Напряжение UBt. Уровень H.',
    'H_UOT': 'Напряжение UOt. Уровень H.',
    'H_USNSN': 'Напряжение USnsN. Уровень H.',
    'H_USNSP': 'Напряжение USnsP. Уровень H.',
    'H_CH3': 'Ток заряда служ. Д-н 3. Уровень H.',
    'H_DIS3': 'Ток разряда служ. Д-н 3. Уровень H.',
    'M_CH3': 'Ток заряда осн. Д-н 3. Уровень H.',
    'M_DIS3': 'Ток разряда осн. Д-н 3. Уровень H.',
    'H_CH2': 'Ток заряда служ. Д-н 2. Уровень H.',
    'H_DIS2': 'Ток разряда служ. Д-н 2. Уровень H.',
    'M_CH2': 'Ток заряда осн. Д-н 2. Уровень H.',
    'M_DIS2': 'Ток разряда осн. Д-н 2. Уровень H.',
    'H_CH1': 'Ток заряда служ. Д-н 1. Уровень H.',
    'H_DIS1': 'Ток разряда служ. Д-н 1. Уровень H.',
    'M_CH1': 'Ток заряда осн. Д-н 1. Уровень H.',
    'M_DIS1': 'Ток разряда осн. Д-н 1. Уровень H.',
    'H_CH0': 'Ток заряда служ. Д-н 0. Уровень H.',
    'H_DIS0': 'Ток разряда служ. Д-н 0. Уровень H.',
    'M_CH0': 'Ток заряда осн. Д-н 0. Уровень H.',
    'M_DIS0': 'Ток разряда осн. Д-н 0. Уровень H.',
    'H_TL': 'Температура Объекта. Уровень L.',
    'H_TH': 'Температура Объекта. Уровень H.',
    'CH_DONE1': 'Канал №',
    'CH_DONE2': ' откалиброван!',
    'NEXT_CH1': '*** КАНАЛ №',
    'NEXT_CH2': ' ******************************',
    'DONE_MSG': '  Калибровка выбранных каналов успешно заверешена!',
    'HDR_ANALYZER': 'АНАЛИЗАТОР QVMC4 IP',
    'HDR_CH1': '### КАНАЛ №',
    'HDR_TITLE': 'КАЛИБРОВКА',
    'HDR_CH2': ' #############################',
    'HDR_SENSORS': 'Калибровка   датчиков до ',
    'HDR_PCT': '%.',
    'HDR_SETTERS': 'Калибровка задатчиков до ',
}

ADDRESS = '127.0.0.21'
DATE_LINE = '01.01.2025 00:00:00'


def fixed(x, d):
    # Reduced to 18 significant digits, then rounded half away from zero.
    v = Decimal('%.17e' % x).quantize(Decimal(1).scaleb(-d), rounding=ROUND_HALF_UP)
    t = format(v, 'f')
    if t.startswith('-') and Decimal(t) == 0:
        t = t[1:]
    return t


def fixed_width(x, width, lowest, highest, above, small, zero_above, below, small_negative):
    """x in exactly `width` characters with the most decimals that fit:
    `above` and `below` list (bound, decimals) from the largest values down;
    between 0 and the last positive bound a point and `small` decimals, the
    leading zero left out; down to zero_above the zero text; then a minus, a
    point and `small_negative` decimals until the negative bounds."""
    x = min(max(x, lowest), highest)
    for bound, d in above:
        if x > bound:
            return fixed(x, d).rjust(width)
    if x > 0:
        return fixed(x, small)[1:].rjust(width)
    if x > zero_above:
        return '.' + '0' * (width - 1)
    if x > below[0][0]:
        return ('-' + fixed(x, small_negative)[2:]).rjust(width)
    for bound, d in below[1:]:
        if x > bound:
            return fixed(x, d).rjust(width)
    return fixed(x, 0).rjust(width)


def d7(x):
    return fixed_width(x, 7, -999999.0, 9999999.0,
                       ((99999.949, 0), (9999.9949, 1), (999.99949, 2), (99.999949, 3), (9.9999949, 4), (0.99999949, 5)),
                       6, -0.000005, ((-0.9999949, 5), (-9.999949, 4), (-99.99949, 3), (-999.9949, 2), (-9999.949, 1)), 5)


def d6(x):
    return fixed_width(x, 6, -99999.0, 999999.0,
                       ((9999.949, 0), (999.9949, 1), (99.99949, 2), (9.999949, 3), (0.9999949, 4)),
                       5, -0.00005, ((-0.999949, 4), (-9.99949, 3), (-99.9949, 2), (-999.949, 1)), 4)


def round_half_up(x):
    return math.floor(x + 0.5)


def meter(volts):
    """The multimeter's reading: nine significant digits."""
    return float('%.8e' % volts)


def gain_error(mode, channel):
    return ((mode * 7 + channel * 3) % 11 - 5) * 0.0002


G = {3: 0.5004599226689328, 2: 2.476023427143258, 1: 9.947675228299146, 0: 49.66824098434507}
CURRENT = {3: 0.083127, 2: 0.431873, 1: 1.628337, 0: 8.311327}
LSB_SERVICE = {3: 0.00001, 2: 0.00005, 1: 0.0002, 0: 0.001}
LSB_MAIN = {3: 0.00000001, 2: 0.00000005, 1: 0.0000002, 0: 0.000001}
K = {3: 10, 2: 2, 1: 0.5, 0: 0.1}
F_SERVICE = {3: 100000, 2: 20000, 1: 5000, 0: 1000}
F_MAIN = {3: 100000000, 2: 20000000, 1: 5000000, 0: 1000000}


def point(first_clock, reference, uncalibrated, lsb, k, tolerance, f, signed=False):
    """The reading lines of one point: one per call from the step clock
    first_clock on, until it is accepted."""
    value = round_half_up(reference * f) if signed else round_half_up(abs(reference) * f)
    lines = []
    ok = 3
    clock = first_clock
    while True:
        counts = uncalibrated if len(lines) < 2 else value
        measured = counts * lsb
        error = abs(reference - measured) * 100 * k
        assert abs(error - tolerance) > 1e-6, 'a reading on the tolerance'
        lines.append('  ' + d7(reference) + '  ' + d7(measured) + ' ' + d6(error))
        if ok:
            ok -= 1
        if error > tolerance:
            ok = 3
        if clock >= 7 and ok == 0:
            lines[-1] += TEXTS['OK']
            return lines
        clock += 1
        assert clock < 30


def channel_lines(ch):
    out = [TEXTS['ALLU_L_OK']]
    supply = 20.0
    for mode, key, lsb, tol, f in ((84, 'H_UBT', 0.002, 0.05, 500), (86, 'H_UOT', 0.002, 0.05, 500),
                                   (88, 'H_USNSN', 0.000002, 0.03, 500000), (90, 'H_USNSP', 0.000002, 0.03, 500000)):
        reference = meter(supply)
        raw = round_half_up(supply * (1 + gain_error(mode, ch)) / lsb)
        out += [TEXTS[key], TEXTS['VCOLS']] + point(2, reference, raw, lsb, 0.05, tol, f)
    out += [TEXTS['ALLI%d_OK' % r] for r in (3, 2, 1, 0)]
    mode = 96
    for r in (3, 2, 1, 0):
        for discharge in (False, True):
            current = -CURRENT[r] if discharge else CURRENT[r]
            dmm = meter(current / G[r])
            offset = 0.00004 if r == 3 and not discharge else 0
            reference = G[r] * dmm + offset
            for main in (False, True):
                lsb = LSB_MAIN[r] if main else LSB_SERVICE[r]
                raw = round_half_up(abs(current) * (1 + gain_error(mode, ch)) / lsb)
                title = ('M_' if main else 'H_') + ('DIS' if discharge else 'CH') + str(r)
                out += [TEXTS[title], TEXTS['ICOLS']]
                out += point(2 if main else 3, reference, raw, -lsb if discharge else lsb, K[r],
                             0.03 if main else 0.05, F_MAIN[r] if main else F_SERVICE[r])
                mode += 1
            mode += 1
    for mode, key, volts in ((120, 'H_TL', 2.232), (122, 'H_TH', 3.732)):
        dmm = meter(volts)
        reference = (dmm - 2.732) * 100
        raw = round_half_up((reference + gain_error(mode, ch) * 500) / 0.01)
        out += [TEXTS[key], TEXTS['TCOLS']] + point(2, reference, raw, 0.01, 0.01, 0.05, 100, signed=True)
    out.append(TEXTS['CH_DONE1'] + str(ch) + TEXTS['CH_DONE2'])
    return out


def report():
    out = [TEXTS['HDR_ANALYZER'] + ADDRESS, TEXTS['HDR_TITLE'],
           TEXTS['HDR_SENSORS'] + '0.03' + TEXTS['HDR_PCT'], TEXTS['HDR_SETTERS'] + '0.05' + TEXTS['HDR_PCT'],
           DATE_LINE, TEXTS['HDR_CH1'] + '1' + TEXTS['HDR_CH2']]
    out += channel_lines(1)
    out.append(TEXTS['NEXT_CH1'] + '2' + TEXTS['NEXT_CH2'])
    out += channel_lines(2)
    return out


if __name__ == '__main__':
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'qvmb2_calibration.txt')
    with open(path, 'wb') as f:
        f.write(''.join(line + '\r\n' for line in report()).encode('cp1251'))
