#!/usr/bin/env python3
"""Writes the report a verification of two QVMH1 instruments (numbers 2 and
5) on the test bench must give: vrf_stp_qvmh_qvmh1.txt, cp1251, CR LF.

Written from the verification's rules, independently of the program: the
points with their supply levels and set currents, the instrument's own
values from its calibration block, the errors in per cent of full scale,
the shunt-temperature correction, the maxima and averages of every group,
the report lines and both summaries. The bench's side (the supply's levels,
the multimeter's reply with nine significant digits, the shunts, and what
each instrument measures) is that of the test's fakes
(vrf_stp_qvmh_devices.h and vrf_stp_qvmh_run_test.cpp).

The second line of the header is the date and time of the start; the test
checks its form and compares every other line.
"""
import math
import os
from decimal import Decimal

# ---- Fixed-width number texts ----

def _fixed(x, d):
    s = format(x, '.%df' % d)
    q = Decimal(x) * (10 ** d)
    frac = abs(q - q.to_integral_value(rounding='ROUND_FLOOR'))
    # Half-way cases would need the formatter's tie rule: none may occur here.
    assert abs(frac - Decimal('0.5')) > Decimal('1e-6'), (x, d)
    if s.startswith('-') and float(s) == 0:
        s = s[1:]
    return s


def _family(x, width, lo, hi, positive, zero_above, zero_text, negative):
    x = min(max(x, lo), hi)
    for above, d, drop in positive:
        if x > above:
            return _cut(x, d, drop, width)
    if x > zero_above:
        return zero_text
    for above, d, drop in negative:
        if x > above:
            return _cut(x, d, drop, width)
    return _cut(x, 0, False, width)


def _cut(x, d, drop, width):
    s = _fixed(x, d)
    if drop:
        if s.startswith('0.'):
            s = s[1:]
        elif s.startswith('-0.'):
            s = '-' + s[2:]
    return s[:width].rjust(width)


def d6(x):
    return _family(x, 6, -99999, 999999,
                   [(9999.949, 0, False), (999.9949, 1, False), (99.99949, 2, False), (9.999949, 3, False),
                    (0.9999949, 4, False), (0, 5, True)],
                   -0.00005, '.00000',
                   [(-0.999949, 4, True), (-9.99949, 3, False), (-99.9949, 2, False), (-999.949, 1, False)])


def d7(x):
    return _family(x, 7, -999999, 9999999,
                   [(99999.949, 0, False), (9999.9949, 1, False), (999.99949, 2, False), (99.999949, 3, False),
                    (9.9999949, 4, False), (0.99999949, 5, False), (0, 6, True)],
                   -0.000005, '.000000',
                   [(-0.9999949, 5, True), (-9.999949, 4, False), (-99.99949, 3, False), (-999.9949, 2, False),
                    (-9999.949, 1, False)])

# ---- The bench ----

def meter(v):
    """The multimeter's reply: nine significant digits."""
    return float('%.8e' % v)


class Instrument:
    """What an instrument measures and sends (as the test's fake plays it)."""

    def __init__(self, serial, drive, volts, service_charge, main_charge, service_discharge, main_discharge,
                 temperature):
        self.serial = serial
        self.drive = drive
        self.volts = volts
        self.service = (service_charge, service_discharge)
        self.main = (main_charge, main_discharge)
        self.temperature = temperature

    @staticmethod
    def counts(x):
        return int(math.floor(x + 0.5))

    def current(self, set_value):
        return set_value * 1e-6 * (1 + self.drive)

    def block(self, r, set_value, supply):
        b = [0] * 37
        b[29], b[30], b[31] = 100, 200, 100
        b[33], b[34], b[35], b[36] = -300, 6553600, 400, 6553600
        b[9], b[14], b[19], b[24] = 1000, 1100, 2000, 2100
        for k in range(4):
            b[10 + k] = b[15 + k] = 1 << (2 * k + 1)
            b[20 + k] = b[25 + k] = 1 << (2 * k + 16)
        b[5] = b[30] + self.counts(supply * (1 + self.volts[0]) * 10000)
        b[4] = self.counts(supply * (1 + self.volts[1]) * 10000)
        b[7] = b[33] + self.counts(supply * (1 + self.volts[2]) * 10000)
        b[8] = b[35] + self.counts(supply * (1 + self.volts[3]) * 10000)
        b[0], b[1], b[2], b[3] = b[9], b[14], b[19], b[24]
        i = self.current(set_value) if set_value else 0.0
        if i > 0:
            b[0] += self.counts(i * (1 + self.service[0][r]) * 1e6)
            b[2] += self.counts(i * (1 + self.main[0][r]) * 1e6)
        elif i < 0:
            b[1] += self.counts(-i * (1 + self.service[1][r]) * 1e6)
            b[3] += self.counts(-i * (1 + self.main[1][r]) * 1e6)
        return b

# ---- The verification of one QVMH1 instrument ----

FULL_SCALE_VOLTS = 42.0000001
LEVELS = [1, 10, 20, 30, 40]
# Per sub-range: conductance of its shunt, service and main scales, the
# temperature coefficient, the full scale, the five set currents.
SUB_RANGES = {
    3: (0.9988154049297534, 7.8125e-09, 2.384185791015625e-13, -33, 0.2,
        [10000, 50000, 100000, 150000, 200000]),
    2: (5.148047551485624, 3.125e-08, 9.5367431640625e-13, -16, 1.0,
        [50000, 250000, 500000, 750000, 1000000]),
    1: (24.76311603203753, 1.25e-07, 3.814697265625e-12, -127, 6.0,
        [250000, 1250000, 2500000, 3750000, 5000000]),
    0: (124.0299309029255, 5e-07, 1.52587890625e-11, -134, 30.0,
        [1250000, 6250000, 12500000, 18750000, 25000000]),
}
TEMP_SCALE = 1.4901161193847656e-06
SAMPLES = 7  # step times 5 to 11
CURRENT_TITLE = '  Iобр.,A Iслж,% Iосн,% Тш,°С'


def header(serial):
    return '#### QVMH1 № %016X ####' % serial


def group_heading(r, charge):
    return ('Ток заряда. Под-н %d.' if charge else 'Ток разряда. Под-н %d.') % r


def verify(dev):
    """The report lines of one instrument and its 14 summary values."""
    out = ['Все напряжения', '  Uобр.,В  UBt,%  UOt,%  UsP,%  UsN,%']
    smry = [0.0] * 14
    maxima = [0.0] * 4
    averages = [0.0] * 4
    for p, level in enumerate(LEVELS):
        dmm = meter(level)
        b = dev.block(3, 0, level)
        u = [(float(b[5]) - b[30]) * b[31] * 1e-6,
             float(b[4]) * b[29] * 1e-6,
             (float(b[7]) - b[33]) * b[34] * 1.52587890625e-11,
             (float(b[8]) - b[35]) * b[36] * 1.52587890625e-11]
        e = [abs(dmm - x) * 100 / FULL_SCALE_VOLTS for x in u]
        sums = [0.0] * 4
        for _ in range(SAMPLES):
            for q in range(4):
                maxima[q] = max(maxima[q], e[q])
                row = 0 if q < 2 else 1
                smry[row] = max(smry[row], e[q])
                sums[q] += e[q]
            out.append('  ' + d7(dmm) + ' ' + ' '.join(d6(x) for x in e))
        for q in range(4):
            a = sums[q] / SAMPLES
            averages[q] = a if p == 0 else max(averages[q], a)
        out.append('  -------')
    smry[7] = max(averages[0], averages[1])
    smry[8] = max(averages[2], averages[3])
    out.append('  Средн.: ' + ' '.join(d6(x) for x in averages))
    out.append('   Макс.: ' + ' '.join(d6(x) for x in maxima))
    out.append(group_heading(3, True))
    out.append(CURRENT_TITLE)

    for g in range(8):
        r, charge = 3 - g // 2, g % 2 == 0
        G, service_scale, main_scale, k, fs, sets = SUB_RANGES[r]
        sign = 1 if charge else -1
        if charge:
            smry[2 + 3 - r] = 0.0
        service_max = main_max = 0.0
        service_avg = main_avg = 0.0
        for p, set_value in enumerate(sets):
            set_value *= sign
            dmm = meter(dev.current(set_value) / G)
            reference = dmm * G
            b = dev.block(r, set_value, 0.0)
            if charge:
                service = (float(b[0]) - b[9]) * b[10 + r] * (sign * service_scale)
                main = (float(b[2]) - b[19]) * b[20 + r] * (sign * main_scale)
            else:
                service = (float(b[1]) - b[14]) * b[15 + r] * (sign * service_scale)
                main = (float(b[3]) - b[24]) * b[25 + r] * (sign * main_scale)
            main = main + float(dev.temperature - 25) * main * k * TEMP_SCALE
            es = abs(reference - service) * 100 / fs
            em = abs(reference - main) * 100 / fs
            sum_s = sum_m = 0.0
            for _ in range(SAMPLES):
                service_max = max(service_max, es)
                main_max = max(main_max, em)
                smry[0] = max(smry[0], es)
                smry[2 + 3 - r] = max(smry[2 + 3 - r], em)
                sum_s += es
                sum_m += em
                out.append('  ' + d7(reference) + ' ' + d6(es) + ' ' + d6(em) + ' ' + str(dev.temperature).rjust(5))
            a_s, a_m = sum_s / SAMPLES, sum_m / SAMPLES
            service_avg = a_s if p == 0 else max(service_avg, a_s)
            main_avg = a_m if p == 0 else max(main_avg, a_m)
            out.append('  -------')
        smry[7] = max(smry[7], service_avg)
        smry[9 + 3 - r] = main_avg if charge else max(smry[9 + 3 - r], main_avg)
        out.append('  Средн.: ' + d6(service_avg) + ' ' + d6(main_avg))
        out.append('   Макс.: ' + d6(service_max) + ' ' + d6(main_max))
        if g < 7:
            out.append(group_heading(3 - (g + 1) // 2, (g + 1) % 2 == 0))
            out.append(CURRENT_TITLE)
    out.append('Прибор № %016X поверен!' % dev.serial)
    return out, smry


SECTIONS = [('Все служебные параметры', 7, 0),
            ('Напряжение на Объекте', 8, 1),
            ('Ток через Объект. Поддиапазон 3 (младший)', 9, 2),
            ('Ток через Объект. Поддиапазон 2', 10, 3),
            ('Ток через Объект. Поддиапазон 1', 11, 4),
            ('Ток через Объект. Поддиапазон 0 (старший)', 12, 5)]
RUN_LINES = ['Служебные параметры:         ',
             'Напряжение на Объекте:       ',
             'Ток через Объект. Под-н 3:   ',
             'Ток через Объект. Под-н 2:   ',
             'Ток через Объект. Под-н 1:   ',
             'Ток через Объект. Под-н 0:   ']


def report(instruments, date_line):
    lines = ['QVMH1 ПОВЕРКА', date_line]
    numbers = sorted(instruments)
    results = {}
    run_max = [0.0] * 14
    for n in numbers:
        dev = instruments[n]
        lines.append(header(dev.serial))
        body, smry = verify(dev)
        lines += body
        results[n] = smry
        for r in list(range(6)) + list(range(7, 13)):
            run_max[r] = max(run_max[r], smry[r])
    lines.append('#' * 42)
    lines.append('СВОДНЫЕ ДАННЫЕ ПО ПАРАМЕТРАМ')
    for title, avg_row, max_row in SECTIONS:
        lines.append(title)
        lines.append('          Сред.% Макс.%')
        for n in numbers:
            lines.append('Прибор %2d: ' % n + d6(results[n][avg_row]) + ' ' + d6(results[n][max_row]))
    lines.append('#' * 42)
    lines.append('СВОДНЫЕ ДАННЫЕ О ПОВЕРКЕ')
    lines.append(' ' * 29 + 'Сред.% Макс.%')
    for title, (_, avg_row, max_row) in zip(RUN_LINES, SECTIONS):
        assert len(title) == 29
        lines.append(title + d6(run_max[avg_row]) + ' ' + d6(run_max[max_row]))
    return lines


# The two instruments of the test (numbers, serials and what they measure).
INSTRUMENTS = {
    2: Instrument(0x1122334455667788, 0.00213, [0.0003, -0.0002, 0.0001, 0.0004],
                  [0.0005, 0.0004, 0.0003, 0.0006], [0.0002, -0.0003, 0.0004, 0.0001],
                  [-0.0004, 0.0002, 0.0005, -0.0003], [0.0003, 0.0001, -0.0002, 0.0006], 31),
    5: Instrument(0x00000000ABCDEF01, -0.00117, [-0.0001, 0.0005, -0.0004, 0.0002],
                  [0.0002, -0.0006, 0.0001, 0.0003], [0.0006, 0.0002, -0.0001, 0.0004],
                  [0.0001, 0.0003, -0.0002, 0.0004], [-0.0005, 0.0004, 0.0002, 0.0001], 22),
}
DATE_LINE = '01.01.2000 00:00:00'

if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    text = '\r\n'.join(report(INSTRUMENTS, DATE_LINE)) + '\r\n'
    with open(os.path.join(here, 'vrf_stp_qvmh_qvmh1.txt'), 'wb') as f:
        f.write(text.encode('cp1251'))
