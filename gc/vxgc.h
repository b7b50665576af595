// gc/vxgc.h: the memory manager's public interface in one include: the
// collector, managed-object bases, roots, callbacks, weak references, the
// entry guard and the field wrappers.
#pragma once
#include "gc/gc.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_object.h"
#include "gc/gc_roots.h"
#include "gc/write_barrier.h"
