// FFVideoSource: any video file that libavformat and libavcodec read, with frame-exact access in
// display order.
#pragma once

#include <string>

#include "framesource/servers/script/scriptapi.h"

namespace ostrel::script {

// Opens the file's first video stream; throws scripterror when it cannot.
PClip openffsource(const std::string& path);

}  // namespace ostrel::script
