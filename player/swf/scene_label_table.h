// player/swf/scene_label_table.h: the scenes and frame labels of a timeline,
// as DefineSceneAndFrameLabelData gives them. Each scene runs from its first
// frame to the next scene's (the last to the timeline's frame count).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SceneLabelTable {
  struct Scene {
    std::uint32_t firstFrame = 0;
    std::string name;
    // Frames of the scene; negative when the offsets are out of order.
    std::int64_t frameCount = 0;
  };
  struct Label {
    std::uint32_t frame = 0;
    std::string name;
  };
  std::vector<Scene> scenes;
  std::vector<Label> labels;
};
