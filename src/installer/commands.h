/*
 * Declares the function that supplies the installer's commands and their state.
 */
#pragma once

#include "base/command.h"

namespace varnoke::installer {

base::Feature feature();

}  // namespace varnoke::installer
