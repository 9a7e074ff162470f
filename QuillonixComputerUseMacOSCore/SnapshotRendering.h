#pragma once

// The pure snapshot rendering rules: the render node, its line format and the
// browser tab strip compaction.
#include "QuillonixComputerUseMacOSCore/SnapshotRenderHeuristics.h"
#include "QuillonixComputerUseMacOSCore/SnapshotRenderNode.h"
#include "QuillonixComputerUseMacOSCore/SnapshotTabStripCompaction.h"
