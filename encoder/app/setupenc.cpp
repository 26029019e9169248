#include "encoder/app/setupenc.h"

namespace ostrel {

void setupenc(encrun& /*run*/, stagerec& rec) { rec.result = 0; }

}  // namespace ostrel
