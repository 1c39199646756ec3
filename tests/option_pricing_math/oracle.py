#!/usr/bin/python3
"""The option math held to an oracle that shares no code with it.

mpmath evaluates, at 50 digits, both the formulas the module is defined by (the
Abramowitz and Stegun erf, the intrinsic floor, the degenerate form) and the exact model
(the true normal distribution); its bracketing root finder solves the exact model for the
implied volatility. optcheck is run as a shell runs it. Checked over a grid of underlyings,
moneyness, volatilities, times, sides, rates and day counts:

- prices and greeks equal the formulas at 50 digits, to 1e-12 of each value's scale (the
  size of the terms it is made of, where those cancel);
- outside the degenerate zone, prices lie within 7.5e-8 (S e^-qt + K e^-rt) of the exact
  model (the erf's error bound), deltas within 7.5e-8 e^-qt and rhos within 7.5e-8 K t e^-rt;
- the exact model's price at each volatility, fed back with the guess 0.4: every converged
  answer reprices within the search's tolerance, and agrees with the exact root within
  (tol + the price bound) / vega wherever vega > 1e-6 S.

Cases the search does not answer converged are listed by bucket, not failed.
"""

import argparse
import json
import multiprocessing
import subprocess
import sys
from collections import Counter, defaultdict

import mpmath
from mpmath import mp, mpf

mp.dps = 50

YEAR_MS = {"Act365F": 31_536_000_000, "Act360": 31_104_000_000}
SQRT2_AS = mpf("1.4142135623730951")
INV_SQRT_2PI = mpf("0.3989422804014327")
AS = [mpf(c) for c in ("0.254829592", "-0.284496736", "1.421413741", "-1.453152027", "1.061405429")]
P_AS = mpf("0.3275911")
ERF_BOUND = mpf("7.5e-8")
EPS = mpf("2.220446049250313e-16")
FORMULA_REL = mpf("1e-12")
# The double evaluation's rounding when a converged answer is priced again.
REPRICE_SLACK = mpf("1e-14")

UNDERLYINGS = [1.0, 100.0, 5000.0]
MONEYNESS = [0.5, 0.8, 0.95, 1.0, 1.05, 1.25, 2.0]
VOLS = [0.05, 0.2, 0.5, 1.0, 3.0]
TIMES = [("60s", 60_000), ("1h", 3_600_000), ("1d", 86_400_000), ("7d", 604_800_000),
         ("30d", 2_592_000_000), ("1y", 31_536_000_000), ("3y", 94_608_000_000)]
RATES = [(0.0, 0.0), (0.05, 0.02), (0.03, 0.03)]


def erf_as(x):
    z = abs(x)
    k = 1 / (1 + P_AS * z)
    poly = k * (AS[0] + k * (AS[1] + k * (AS[2] + k * (AS[3] + k * AS[4]))))
    e = 1 - poly * mpmath.exp(-z * z)
    return -e if x < 0 else e


def n_as(x):
    return (1 + erf_as(x / SQRT2_AS)) / 2


def n_exact(x):
    return mpmath.erfc(-x / mpmath.sqrt(2)) / 2


def pdf_as(x):
    return INV_SQRT_2PI * mpmath.exp(-x * x / 2)


def pdf_exact(x):
    return mpmath.exp(-x * x / 2) / mpmath.sqrt(2 * mpmath.pi)


def intrinsic(kind, s, k, r, q, t):
    f = s * mpmath.exp((r - q) * t)
    dr, dq = mpmath.exp(-r * t), mpmath.exp(-q * t)
    if kind == "Call":
        delta = dq if f > k else 0 if f < k else dq / 2
        return dr * max(f - k, 0), delta
    delta = -dq if f < k else 0 if f > k else -dq / 2
    return dr * max(k - f, 0), delta


def degenerate(sigma, t):
    return t <= mpf("0.00001") or sigma * mpmath.sqrt(t) <= mpf("0.00000001")


def model(kind, s, k, r, q, sigma, t, cdf, pdf):
    """Price, greeks and each value's scale (the size of the terms it is made of)."""
    dq, dr = mpmath.exp(-q * t), mpmath.exp(-r * t)
    sq = mpmath.sqrt(t)
    d1 = (mpmath.log(s / k) + t * (r - q + sigma * sigma / 2)) / (sigma * sq)
    d2 = d1 - sigma * sq
    g = dq * pdf(d1) / (s * sigma * sq)
    v = s * dq * pdf(d1) * sq
    decay = s * dq * pdf(d1) * sigma / (2 * sq)
    sign = 1 if kind == "Call" else -1
    n1, n2 = cdf(sign * d1), cdf(sign * d2)
    price = sign * (s * dq * n1 - k * dr * n2)
    delta = sign * dq * n1
    theta = sign * (q * s * dq * n1 - r * k * dr * n2) - decay
    rho = sign * k * t * dr * n2
    values = {"price": price, "delta": delta, "gamma": g, "vega": v, "theta": theta, "rho": rho}
    # The density's exponential turns d1's rounding into a relative error that grows with
    # d1 squared: far from the money, its values are owed no better.
    amplified = 1 + 64 * EPS * d1 * d1 / FORMULA_REL
    scales = {"price": s * dq + k * dr, "delta": dq, "gamma": abs(g) * amplified, "vega": abs(v) * amplified,
              "theta": (abs(q * s * dq) + abs(decay) * amplified + abs(r * k * dr)), "rho": k * t * dr}
    return values, scales


def formula(kind, s, k, r, q, sigma, t):
    """What the module must give: the A&S model with its degenerate form, and the floored
    form that replaces it below the intrinsic value, each with its values' scales."""
    ip, idelta = intrinsic(kind, s, k, r, q, t)
    floored = {"price": ip, "delta": idelta, "gamma": 0, "vega": 0, "theta": 0, "rho": 0}
    if degenerate(sigma, t):
        # The forward against the strike: their sizes are the price's scale.
        f, dr = s * mpmath.exp((r - q) * t), mpmath.exp(-r * t)
        return None, floored, {"price": dr * (f + k), "delta": mpmath.exp(-q * t), "gamma": 0, "vega": 0,
                               "theta": 0, "rho": 0}
    values, scales = model(kind, s, k, r, q, sigma, t, n_as, pdf_as)
    values["gamma"] = max(values["gamma"], 0)
    values["vega"] = max(values["vega"], 0)
    return values, floored, scales


def exact(kind, s, k, r, q, sigma, t):
    return model(kind, s, k, r, q, sigma, t, n_exact, pdf_exact)[0]


def exact_price(kind, s, k, r, q, sigma, t):
    sq = mpmath.sqrt(t)
    d1 = (mpmath.log(s / k) + t * (r - q + sigma * sigma / 2)) / (sigma * sq)
    sign = 1 if kind == "Call" else -1
    return sign * (s * mpmath.exp(-q * t) * n_exact(sign * d1) - k * mpmath.exp(-r * t) * n_exact(sign * (d1 - sigma * sq)))


def exact_root(kind, s, k, r, q, t, price):
    """The exact model's volatility for `price` on [0.000001, 5], to 30 digits: mpmath's
    Illinois method, its answer kept only when f changes sign across it, else bisection."""
    f = lambda sig: exact_price(kind, s, k, r, q, sig, t) - price
    lo, hi = mpf("0.000001"), mpf(5)
    if f(lo) * f(hi) > 0:
        return None
    with mp.workdps(30):
        root = mpmath.findroot(f, (lo, hi), solver="illinois", tol=mpf("1e-56"), maxsteps=80, verify=False)
        step = root * mpf("1e-25")
        if lo < root < hi and f(root - step) * f(root + step) <= 0:
            return root
        return mpmath.findroot(f, (lo, hi), solver="bisect", tol=mpf("1e-56"), maxsteps=90, verify=False)


def run(optcheck, args, body):
    out = subprocess.run([optcheck, *args], input=json.dumps(body), capture_output=True, text=True).stdout
    return json.loads(out) if not out.startswith("error: ") else out.strip()[len("error: "):]


def check_case(case):
    optcheck, s_, ratio, vol, (tlabel, tms), kind, (r_, q_), day_count = case
    s, k, r, q, sigma = mpf(s_), mpf(s_ * ratio), mpf(r_), mpf(q_), mpf(vol)
    t = mpf(tms) / YEAR_MS[day_count]
    body = {"model": "Black76", "option": {"kind": kind, "strike": s_ * ratio},
            "market": {"underlying": s_, "rate": r_, "dividend_yield": q_, "asof_epoch_ms": 0,
                       "expiry_epoch_ms": tms, "day_count": day_count}, "vol": vol, "flags": 3}
    bucket = f"K/S {ratio} t {tlabel}"
    name = f"{kind} S={s_} K/S={ratio} vol={vol} t={tlabel} r,q={r_},{q_} {day_count}"
    failures, notes, worst = [], [], defaultdict(float)

    priced = run(optcheck, ["price"], body)
    if isinstance(priced, str):
        return {"bucket": bucket, "failures": [f"{name}: price failed: {priced}"], "notes": [], "worst": {}}
    raw, floor, scales = formula(kind, s, k, r, q, sigma, t)
    got = {"price": priced["price"], **priced["greeks"]}
    # The floor is decided in double precision: at 50 digits the model may lie a rounding
    # on the other side of the intrinsic value, never further.
    floored = bool(priced["diagnostics"]["warning_flags"] & 16)
    if raw is not None:
        margin = raw["price"] + EPS - floor["price"]
        if (margin < 0) != floored and abs(margin) > FORMULA_REL * scales["price"]:
            failures.append(f"{name}: floored {floored} with the model {mpmath.nstr(margin, 5)} from the floor")
    want = floor if raw is None or floored else raw
    for field, value in want.items():
        allowed = FORMULA_REL * max(abs(value), scales[field], mpf("1e-300"))
        err = abs(mpf(got[field]) - value)
        worst["formula " + field] = max(worst["formula " + field], float(err / allowed))
        if err > allowed:
            failures.append(f"{name}: {field} {got[field]} against the formulas' {mpmath.nstr(value, 17)}")
    dq, dr = mpmath.exp(-q * t), mpmath.exp(-r * t)
    if raw is not None:
        ex = exact(kind, s, k, r, q, sigma, t)
        for field, bound in (("price", ERF_BOUND * (s * dq + k * dr) + FORMULA_REL * abs(ex["price"])),
                             ("delta", ERF_BOUND * dq + mpf("1e-13")),
                             ("rho", ERF_BOUND * k * t * dr + FORMULA_REL * abs(ex["rho"]))):
            if floored and field == "rho":
                continue  # the floor reports no rho
            err = abs(mpf(got[field]) - ex[field])
            worst["exact " + field] = max(worst["exact " + field], float(err / bound))
            if err > bound:
                failures.append(f"{name}: {field} {got[field]} off the exact model's {mpmath.nstr(ex[field], 17)}")

    # The implied volatility of the exact model's price.
    market = float(exact_price(kind, s, k, r, q, sigma, t)) if raw is not None else float(want["price"])
    if market <= 0:
        notes.append(f"{name}: no positive price to solve")
        return {"bucket": bucket, "failures": failures, "notes": notes, "worst": dict(worst)}
    solved = run(optcheck, ["iv", "--price", repr(market), "--guess", "0.4"], body)
    if t <= mpf("0.00001"):
        if solved != {"iv": 1e-6, "diagnostics": {"warning_flags": 18, "iterations": 0, "converged": False}}:
            failures.append(f"{name}: near expiry gave {solved}")
        return {"bucket": bucket, "failures": failures, "notes": notes, "worst": dict(worst)}
    if isinstance(solved, str):
        notes.append(f"{name}: iv {solved}")
        return {"bucket": bucket, "failures": failures, "notes": notes, "worst": dict(worst)}
    if not solved["diagnostics"]["converged"]:
        notes.append(f"{name}: iv not converged ({solved})")
        return {"bucket": bucket, "failures": failures, "notes": notes, "worst": dict(worst)}
    p = mpf(market)
    iv = mpf(solved["iv"])
    tol = mpf("0.000001") * max(abs(p), abs(intrinsic(kind, s, k, r, q, t)[0]), 1)
    bound = ERF_BOUND * (s * dq + k * dr)
    repriced = model(kind, s, k, r, q, iv, t, n_as, pdf_as)[0]["price"]
    allowed = tol + REPRICE_SLACK * (s * dq + k * dr)
    worst["iv reprice"] = max(worst["iv reprice"], float(abs(repriced - p) / allowed))
    if abs(repriced - p) > allowed:
        failures.append(f"{name}: iv {solved['iv']} reprices {mpmath.nstr(repriced, 17)} against {market}")
    root = exact_root(kind, s, k, r, q, t, p)
    if root is None:
        notes.append(f"{name}: the exact model brackets no root")
    elif exact(kind, s, k, r, q, root, t)["vega"] > mpf("1e-6") * s:
        # Vega is unimodal in the volatility: its least between the two answers is at an end.
        vega = min(exact(kind, s, k, r, q, root, t)["vega"], exact(kind, s, k, r, q, iv, t)["vega"])
        allowed = (tol + bound) / vega
        worst["iv agreement"] = max(worst["iv agreement"], float(abs(iv - root) / allowed))
        if abs(iv - root) > allowed:
            failures.append(f"{name}: iv {solved['iv']} against the exact root {mpmath.nstr(root, 17)}")
    return {"bucket": bucket, "failures": failures, "notes": notes, "worst": dict(worst)}


def cases(optcheck, quick):
    for day_count in ("Act365F", "Act360"):
        for s in UNDERLYINGS if day_count == "Act365F" and not quick else [100.0]:
            for ratio in MONEYNESS:
                for vol in VOLS:
                    for time in TIMES:
                        for kind in ("Call", "Put"):
                            for rq in RATES:
                                yield (optcheck, s, ratio, vol, time, kind, rq, day_count)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--optcheck", required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--quick", action="store_true", help="S = 100 only")
    args = parser.parse_args()
    with multiprocessing.Pool(args.jobs) as pool:
        results = pool.map(check_case, list(cases(args.optcheck, args.quick)), chunksize=16)
    failures = [f for r in results for f in r["failures"]]
    worst = defaultdict(float)
    outliers = defaultdict(list)
    for r in results:
        for key, value in r["worst"].items():
            worst[key] = max(worst[key], value)
        for note in r["notes"]:
            outliers[r["bucket"]].append(note)
    print(f"{len(results)} cases")
    print("largest error as a share of its allowance:")
    for key in sorted(worst):
        print(f"  {key}: {worst[key]:.3g}")
    print(f"outliers (not failed) in {len(outliers)} buckets:")
    for bucket in sorted(outliers):
        kinds = Counter(note.split(": ", 1)[1].split(" (")[0] for note in outliers[bucket])
        print(f"  {bucket}: " + "; ".join(f"{count} {kind}" for kind, count in sorted(kinds.items())))
        print(f"    e.g. {outliers[bucket][0]}")
    for f in failures[:40]:
        print("FAIL", f)
    print(f"{len(results) - len({f.split(':')[0] for f in failures})} passed, "
          f"{len({f.split(':')[0] for f in failures})} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
