#pragma once
// The scenes' shape for tracking: a usable camera with the plug-in's filter in the current scene
// and the feedback browser source on top of it.
//
// Scene changes run on OBS's UI thread: from another thread they are handed there and waited
// for, and where waiting could deadlock (the graphics thread, our worker, our locks) they are
// queued instead. One mutex keeps them apart where libobs runs without a UI thread.

#include <cstdint>

namespace quintar::ac {

// Kind id and locale key of the video filter.
inline constexpr char kFilterId[] = "quintar-ai-object";
inline constexpr char kFilterNameKey[] = "AIPlugin.FilterName";

// Result codes of EnsureCameraAndFilter.
inline constexpr int kCodeOk = 0;
inline constexpr int kCodeNoCamera = 2501;
inline constexpr int kCodeFilterCreateFailed = 2701;
inline constexpr int kCodeNoFeedbackSource = 2630;

// The text of a locale key of the plug-in (the module installs its lookup with
// set_module_text_lookup; the key itself until then).
const char *ModuleText(const char *key);

// 0 when the current scene now holds a usable camera with the filter and the feedback source;
// 2501, 2701 or 2630 otherwise (what was done before a failure stays done).
int EnsureCameraAndFilter();
// The current scene is ready for tracking output: a camera item whose source carries the
// filter and is active, and the feedback source on top.
bool CheckValid();
// Takes the filter off every "dshow_input" source of every scene.
void RemoveAIFilters();
// Removes every scene item of the retired kind "quintar_dshow_input" from every scene.
void RemoveLegacyCameraItems();

// The scene operations as the detection centre uses them (queued from the worker).
void InstallSceneServices();

} // namespace quintar::ac
