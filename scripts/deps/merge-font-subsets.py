#!/usr/bin/python3
"""Merges the per-script subsets of one @fontsource family back into one font.

Usage: merge-font-subsets.py OUT.woff2 SUBSET.woff2...

Every subset was cut from the same upstream font and keeps its glyph names, so a
name is one glyph everywhere: glyphs, outlines, variations and advances are joined
by name, and the font-wide tables (axes, hinting programs, names, metric
variations) are taken from the first subset after checking that every subset
agrees on the axes. HVAR is rebuilt over the joined glyphs so advances still
follow the axes. The layout tables (GDEF, GSUB, GPOS) are left out: each subset's
cover only its own glyphs, and the program lays text out from advances alone.
Runs on Debian's python3-fonttools; WOFF2 needs python3-brotli.
"""

import sys

from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables import otTables as ot
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
from fontTools.varLib import builder as var_builder
from fontTools.varLib.varStore import OnlineVarStoreBuilder

DROPPED = ("GDEF", "GSUB", "GPOS", "DSIG")
# Tables that do not index glyphs, or that this script rebuilds; any other table would
# be left indexing the first subset's glyphs, so it stops the merge instead.
KNOWN = set(DROPPED) | {"GlyphOrder", "OS/2", "cmap", "cvt ", "fpgm", "prep", "gasp", "glyf", "loca",
                        "head", "hhea", "hmtx", "maxp", "name", "post", "fvar", "avar", "STAT",
                        "MVAR", "cvar", "gvar", "HVAR"}
MAXP_MAX = ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs",
            "maxInstructionDefs", "maxStackElements", "maxSizeOfInstructions")


def fail(message):
    sys.exit(f"merge-font-subsets: {message}")


def axes_of(font):
    if "fvar" not in font:
        return None
    return [(a.axisTag, a.minValue, a.defaultValue, a.maxValue) for a in font["fvar"].axes]


def advance_var_idx(font, name):
    hvar = font["HVAR"].table
    if hvar.AdvWidthMap is not None:
        return hvar.AdvWidthMap.mapping[name]
    return font.getGlyphID(name)


def rebuild_hvar(base, owners, order):
    axis_tags = [a.axisTag for a in base["fvar"].axes]
    store_builder = OnlineVarStoreBuilder(axis_tags)
    indices = []
    for name in order:
        font = owners[name]
        store = font["HVAR"].table.VarStore
        idx = advance_var_idx(font, name)
        data = store.VarData[idx >> 16]
        region_indices = list(data.VarRegionIndex)
        deltas = list(data.Item[idx & 0xFFFF]) if region_indices else []
        if not region_indices:
            # A row over no regions never moves; store it as zero over any region.
            region_indices, deltas = [0], [0]
        regions = store.VarRegionList.Region
        store_builder.setSupports([regions[r].get_support(font["fvar"].axes) for r in region_indices])
        indices.append(store_builder.storeDeltas(deltas))
    hvar = newTable("HVAR")
    hvar.table = ot.HVAR()
    hvar.table.Version = 0x00010000
    hvar.table.VarStore = store_builder.finish()
    hvar.table.AdvWidthMap = var_builder.buildVarIdxMap(indices, order)
    hvar.table.LsbMap = hvar.table.RsbMap = None
    return hvar


def merged_cmap(mapping):
    tables = []
    bmp = {c: g for c, g in mapping.items() if c <= 0xFFFF}
    for platform, encoding in ((0, 3), (3, 1)):
        sub = CmapSubtable.newSubtable(4)
        sub.platformID, sub.platEncID, sub.language, sub.cmap = platform, encoding, 0, dict(bmp)
        tables.append(sub)
    if len(bmp) != len(mapping):
        for platform, encoding in ((0, 4), (3, 10)):
            sub = CmapSubtable.newSubtable(12)
            sub.platformID, sub.platEncID, sub.language, sub.cmap = platform, encoding, 0, dict(mapping)
            tables.append(sub)
    cmap = newTable("cmap")
    cmap.tableVersion = 0
    cmap.tables = tables
    return cmap


def main(argv):
    if len(argv) < 3:
        fail("usage: merge-font-subsets.py OUT.woff2 SUBSET.woff2...")
    out, paths = argv[1], argv[2:]
    fonts = [TTFont(p) for p in paths]
    base = fonts[0]
    if "glyf" not in base:
        fail(f"{paths[0]} has no TrueType outlines")
    for path, font in zip(paths, fonts):
        unknown = sorted(set(font.keys()) - KNOWN)
        if unknown:
            fail(f"{path} has tables this merge does not handle: {', '.join(unknown)}")
    for path, font in zip(paths[1:], fonts[1:]):
        if axes_of(font) != axes_of(base):
            fail(f"{path} has other axes than {paths[0]}")
        if "glyf" not in font:
            fail(f"{path} has no TrueType outlines")

    order, owners = [], {}
    for path, font in zip(paths, fonts):
        for name in font.getGlyphOrder():
            if name in owners and owners[name]["hmtx"][name] != font["hmtx"][name]:
                fail(f"{path} and {paths[fonts.index(owners[name])]} disagree on glyph {name}")
            if name not in owners:
                owners[name] = font
                order.append(name)
    if order[0] != ".notdef":
        fail(f"{paths[0]} does not start with .notdef")

    mapping = {}
    for path, font in zip(paths, fonts):
        for code, name in font.getBestCmap().items():
            mapping.setdefault(code, name)

    # The base's tables are read under its own glyph order before that order changes.
    for tag in base.keys():
        base[tag]
    glyf, hmtx = base["glyf"], base["hmtx"]
    glyphs = {name: owners[name]["glyf"][name] for name in order}
    metrics = {name: owners[name]["hmtx"][name] for name in order}
    variable = "gvar" in base
    if variable:
        variations = {name: owners[name]["gvar"].variations.get(name, []) for name in order}
        hvar = rebuild_hvar(base, owners, order) if "HVAR" in base else None

    for tag in DROPPED:
        if tag in base:
            del base[tag]
    base.setGlyphOrder(order)
    glyf.glyphOrder = order
    glyf.glyphs = glyphs
    hmtx.metrics = metrics
    base["cmap"] = merged_cmap(mapping)
    if variable:
        base["gvar"].variations = variations
        if hvar is not None:
            base["HVAR"] = hvar
    maxp = base["maxp"]
    for field in MAXP_MAX:
        if hasattr(maxp, field):
            setattr(maxp, field, max(getattr(f["maxp"], field) for f in fonts))
    base["OS/2"].recalcUnicodeRanges(base)
    post_names = {}
    for font in fonts:
        post_names.update({g: n for g, n in getattr(font["post"], "mapping", {}).items() if owners.get(g) is font})
    base["post"].extraNames = []
    base["post"].mapping = post_names

    base.flavor = "woff2"
    base.recalcTimestamp = False
    base.save(out)
    # Read it back so a broken result fails here, not in the build.
    check = TTFont(out)
    if len(check.getGlyphOrder()) != len(order) or check.getBestCmap() != mapping:
        fail(f"{out} does not read back as written")


if __name__ == "__main__":
    main(sys.argv)
