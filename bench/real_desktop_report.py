"""Prints the real-desktop benchmark side by side with the pyatspi dumps.

    real_desktop_report.py BUILD_DIRECTORY
"""
import json
import sys

build = sys.argv[1]
rows = {r["run_name"].split("/")[0]: r for r in json.load(open(f"{build}/real-desktop-bench.json"))["benchmarks"]
        if r.get("aggregate_name") == "median"}


def pyatspi(app):
    for line in open(f"{build}/pyatspi-{app}.txt"):
        if line.startswith("median_ms"):
            return float(line.split()[1])
    return float("nan")


print(f"{'application':<22}{'getAppState (median)':>22}{'pyatspi dump (median)':>24}{'ratio':>8}")
for app, name in (("gtk3-widget-factory", "BM_GetAppStateWidgetFactory"), ("mousepad", "BM_GetAppStateMousepad")):
    ours = rows[name]["real_time"]
    theirs = pyatspi(app)
    print(f"{app:<22}{ours:>19.1f} ms{theirs:>21.1f} ms{theirs / ours:>7.1f}x")
shot = rows.get("BM_GetAppStateMousepadFullScreenWithScreenshot")
if shot:
    print(f"getAppState with the screenshot of a {int(shot['windowWidth'])} x {int(shot['windowHeight'])} window: "
          f"{shot['real_time']:.1f} ms (without: {rows['BM_GetAppStateMousepad']['real_time']:.1f} ms)")
