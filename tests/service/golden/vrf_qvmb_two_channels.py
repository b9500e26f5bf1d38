#!/usr/bin/env python3
"""Derives the report of a two-channel QVMB2 verification on the test bench
from the verification rules, without the program: the bench's physics, the
sample formulas, the result cells and the report lines, written out here.

The bench (tests/service/vrf_qvmb_bench_test.cpp sets it up the same way):
- the multimeter reads ideal x (1 + 1.5e-4) + 2e-6 and answers with nine
  significant digits; ideal is the supply output on the voltmeter path and the
  device current over the shunt conductance on the current path;
- the analyzer drives set point x (service-sensor unit) in a current mode,
  and reports in its own units the quantity it measures, rounded to the
  nearest unit, plus a deviation of its own per channel and quantity;
- its raw shunt temperature is 1620 on channel 1 and 1585 on channel 2.
Every point takes seven samples of the same readings.

Writes vrf_qvmb_two_channels.txt (cp1251, CR LF); its third line, the date
and time of the start, is a placeholder the test checks by form.
"""
from decimal import Decimal, ROUND_HALF_UP
import math
import os

GAIN, OFFSET = 1.5e-4, 2e-6
ADDRESS = '127.0.0.43'
DEV = {1: dict(volt=1, svc=2, main=-150, temp=7, raw_t=1620),
       2: dict(volt=-3, svc=-1, main=420, temp=-12, raw_t=1585)}
DATE_LINE = '<start date and time>'


def meter(ideal):
    return float('%.8e' % (ideal * (1 + GAIN) + OFFSET))


def lround(x):
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


def fixed(x, decimals):
    q = Decimal(x).quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP)
    s = format(q, 'f')
    if s.startswith('-') and set(s[1:]) <= set('0.'):
        s = s[1:]
    return s


def family(x, width, lo, hi, pos, zero_above, zero_text, neg):
    """pos: (above, decimals, drop leading zero); the last entry is 0 < x."""
    x = min(max(x, lo), hi)
    for above, dec, drop in pos:
        if x > above:
            break
    else:
        if x > zero_above:
            return zero_text
        for above, dec, drop in neg:
            if x > above:
                break
        else:
            dec, drop = 0, False
    s = fixed(x, dec)
    if drop:
        s = s.replace('0.', '.', 1)
    return s.rjust(width)[:width] if len(s) <= width else s[:width]


def d7(x):
    return family(x, 7, -999999, 9999999,
                  [(99999.949, 0, 0), (9999.9949, 1, 0), (999.99949, 2, 0), (99.999949, 3, 0),
                   (9.9999949, 4, 0), (0.99999949, 5, 0), (0, 6, 1)], -0.000005, '.000000',
                  [(-0.9999949, 5, 1), (-9.999949, 4, 0), (-99.99949, 3, 0), (-999.9949, 2, 0), (-9999.949, 1, 0)])


def d6(x):
    return family(x, 6, -99999, 999999,
                  [(9999.949, 0, 0), (999.9949, 1, 0), (99.99949, 2, 0), (9.999949, 3, 0),
                   (0.9999949, 4, 0), (0, 5, 1)], -0.00005, '.00000',
                  [(-0.999949, 4, 1), (-9.99949, 3, 0), (-99.9949, 2, 0), (-999.949, 1, 0)])


def d4(x):
    return family(x, 4, -999, 9999,
                  [(99.949, 0, 0), (9.9949, 1, 0), (0.99949, 2, 0), (0, 3, 1)], -0.005, '.000',
                  [(-0.9949, 2, 1), (-9.949, 1, 0)])


HYPHEN = '                    -----'
MEAN, MAX = '   Ошибка средняя: ', '   Ошибка максим.: '
COL_U, COL_I, COL_IM, COL_T = '  Uобр.,В  Uизм.,В  Ош.,%', '  Iобр.,А  Iизм.,А  Ош.,%', '  Iобр.,А  Iизм.,А  Ош.,% Тш,°С', ' Tобр.,°С Tизм.,°С  Ош.,%'
SVC_LSB = {3: 1e-5, 2: 5e-5, 1: 2e-4, 0: 1e-3}
MAIN_LSB = {3: 1e-8, 2: 5e-8, 1: 2e-7, 0: 1e-6}
G = {3: 0.5004599226689328, 2: 2.476023427143258, 1: 9.947675228299146, 0: 49.66824098434507}
FACTOR = {3: 10, 2: 2, 1: 0.5, 0: 0.1}
TITLES = {
    ('c', 'A', 3): 'Ток заряда служебный, поддиапазон 3 ******', ('c', 'M', 3): 'Ток заряда основной, поддиапазон 3 *******', ('d', 'A', 3): 'Ток разряда служебный, поддиапазон 3 *****', ('d', 'M', 3): 'Ток разряда основной, поддиапазон 3 ******',
    ('c', 'A', 2): 'Ток заряда служебный, поддиапазон 2 ******', ('c', 'M', 2): 'Ток заряда основной, поддиапазон 2 *******', ('d', 'A', 2): 'Ток разряда служебный, поддиапазон 2 *****', ('d', 'M', 2): 'Ток разряда основной, поддиапазон 2 ******',
    ('c', 'A', 1): 'Ток заряда служебный, поддиапазон 1 ******', ('c', 'M', 1): 'Ток заряда основной, поддиапазон 1 *******', ('d', 'A', 1): 'Ток разряда служебный, поддиапазон 1 *****', ('d', 'M', 1): 'Ток разряда основной, поддиапазон 1 ******',
    ('c', 'A', 0): 'Ток заряда служебный, поддиапазон 0 ******', ('c', 'M', 0): 'Ток заряда основной, поддиапазон 0 *******', ('d', 'A', 0): 'Ток разряда служебный, поддиапазон 0 *****', ('d', 'M', 0): 'Ток разряда основной, поддиапазон 0 ******',
}
# VrfErrTbl rows (max; mean + 1) and VrfSmryTbl groups.
ERR_ROW = {('c', 'A'): 8, ('d', 'A'): 16, ('c', 'M'): 24, ('d', 'M'): 32}

smry = {n: [0.0] * 14 for n in (1, 2)}
dvc_max = [0.0] * 14


def line(ref, meas, err):
    return '  ' + d7(ref) + '  ' + d7(meas) + ' ' + d6(err)


def channel(n):
    dev = DEV[n]
    out = []
    err_tbl = [0.0] * 40
    s = smry[n]

    def point(samples, max_row, group, mean_row, first_param, first_group, extra=''):
        """samples: (ref, meas, err) x 7; returns the point's lines."""
        total, count = 0.0, 0
        for ref, meas, err in samples:
            if max_row is not None and err > err_tbl[max_row]:
                err_tbl[max_row] = err
            if err > s[group]:
                s[group] = err
            total += err
            count += 1
            out.append(line(ref, meas, err) + extra)
        mean = total / count
        if mean_row is not None:
            if first_param or mean > err_tbl[mean_row]:
                err_tbl[mean_row] = mean
        if first_group or mean > s[group + 7]:
            s[group + 7] = mean

    # Voltages: UBt, UOt (0.002 V units, group 0), USnsN, USnsP (0.000002 V, group 1).
    volts = [('Напряжение UBt', 0.002, 0, 0, True), ('Напряжение UOt ***************************', 0.002, 2, 0, False),
             ('Напряжение USnsN *************************', 0.000002, 4, 1, True), ('Напряжение USnsP *************************', 0.000002, 6, 1, False)]
    for title, k, row, group, opens in volts:
        out.append(title)
        out.append(COL_U)
        err_tbl[row] = 0.0
        if opens:
            s[group] = 0.0
        for j, v in enumerate([1.0, 5.0, 10.0, 15.0, 20.0]):
            ref = meter(v)
            meas = (lround(v / k) + dev['volt']) * k
            err = abs(ref - meas) * 100 * 0.05
            point([(ref, meas, err)] * 7, row, group, row + 1, j == 0, j == 0 and opens)
            out.append(HYPHEN)
        out.append(MEAN + d6(err_tbl[row + 1]))
        out.append(MAX + d6(err_tbl[row]))

    # Currents: sub-ranges 3 to 0, charge then discharge, service then main sensor.
    set_points = [500, 2500, 5000, 7500, 10000]
    tsh = (dev['raw_t'] - 1100) * 0.05
    for r in (3, 2, 1, 0):
        for d in ('c', 'd'):
            sign = 1 if d == 'c' else -1
            for sensor in ('A', 'M'):
                row = ERR_ROW[(d, sensor)] + 2 * (3 - r)
                group = 0 if sensor == 'A' else 2 + (3 - r)
                opens = sensor == 'M' and d == 'c'
                out.append(TITLES[(d, sensor, r)])
                out.append(COL_I if sensor == 'A' else COL_IM)
                err_tbl[row] = 0.0
                if opens:
                    s[group] = 0.0
                lsb = SVC_LSB[r] if sensor == 'A' else MAIN_LSB[r]
                for j, sp in enumerate(set_points):
                    current = sign * sp * SVC_LSB[r]
                    ref = meter(current / G[r]) * G[r]
                    count = lround(abs(current) / lsb) + (dev['svc'] if sensor == 'A' else dev['main'])
                    meas = sign * (count * lsb)
                    err = abs(ref - meas) * 100 * FACTOR[r]
                    extra = '' if sensor == 'A' else '  ' + d4(tsh)
                    point([(ref, meas, err)] * 7, row, group, row + 1, j == 0, j == 0 and opens, extra)
                    out.append(HYPHEN)
                out.append(MEAN + d6(err_tbl[row + 1]))
                out.append(MAX + d6(err_tbl[row]))

    # Temperature: -50, 0, 50 and 100 degrees from 2.232 to 3.732 V; group 6 only.
    out.append('Температура Объекта **********************')
    out.append(COL_T)
    s[6] = 0.0
    for j, v in enumerate([2.232, 2.732, 3.232, 3.732]):
        ref = (meter(v) - 2.732) * 100
        meas = (lround((v - 2.732) * 100 / 0.01) + dev['temp']) * 0.01
        err = abs(ref - meas) * 100 * 0.01
        point([(ref, meas, err)] * 7, None, 6, None, False, j == 0)
        out.append(HYPHEN)
    out.append(MEAN + d6(s[13]))
    out.append(MAX + d6(s[6]))
    out.append('Канал №' + str(n) + ' поверен!')
    for k in range(14):
        if s[k] > dvc_max[k]:
            dvc_max[k] = s[k]
    return out


def heading(n):
    return '### КАНАЛ №' + str(n) + ' #############################'


def summary(boxes):
    out = ['##########################################', 'СВОДНЫЕ ДАННЫЕ ПО ПАРАМЕТРАМ']
    sections = ['Все служебные параметры', 'Напряжение на Объекте', 'Ток через Объект. Поддиапазон 3 (младший)', 'Ток через Объект. Поддиапазон 2', 'Ток через Объект. Поддиапазон 1', 'Ток через Объект. Поддиапазон 0 (старший)', 'Температура Объекта']
    labels = ['Служебные параметры:         ', 'Напряжение на Объекте:       ', 'Ток через Объект. Под-н 3:   ', 'Ток через Объект. Под-н 2:   ', 'Ток через Объект. Под-н 1:   ', 'Ток через Объект. Под-н 0:   ', 'Температура Объекта          ']
    for k in range(7):
        out.append(sections[k])
        out.append('          Сред.% Макс.%')
        for n in boxes:
            out.append('Канал  1: '[:6] + str(n).rjust(2) + ': ' + d6(smry[n][k + 7]) + ' ' + d6(smry[n][k]))
    out += ['##########################################', 'СВОДНЫЕ ДАННЫЕ ПО ПРИБОРУ', '                             Сред.% Макс.%']
    for k in range(7):
        out.append(labels[k] + d6(dvc_max[k + 7]) + ' ' + d6(dvc_max[k]))
    return out


def main():
    lines = ['АНАЛИЗАТОР QVMC4 IP' + ADDRESS, 'ПОВЕРКА', DATE_LINE, heading(1)]
    lines += channel(1)
    lines.append(heading(2))
    lines += channel(2)
    lines += summary([1, 2])
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'vrf_qvmb_two_channels.txt'), 'wb') as f:
        f.write(''.join(l + '\r\n' for l in lines).encode('cp1251'))


if __name__ == '__main__':
    main()
