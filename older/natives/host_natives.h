// older/natives/host_natives.h: the small natives of the older model that
// face the display objects and the host: class 667 (video object: size,
// smoothing, deblocking, clearing), 105 (button object: tab index, depth,
// and the nine-slice grid, filters, caching and blend mode it shares with
// clips), 15 (URL resolve broadcaster), 1066 (clipboard write), 2198 and
// 2401 (queries for exact-domain content) and 1999 (the stage view query).
// Player thread only.
#pragma once

struct NativeCallInfo;

void videoNative(NativeCallInfo& call);
void buttonNative(NativeCallInfo& call);
void urlResolveNative(NativeCallInfo& call);
void clipboardNative(NativeCallInfo& call);
void hostQueryNative(NativeCallInfo& call);
void exactDomainCommandNative(NativeCallInfo& call);
void stageViewNative(NativeCallInfo& call);
