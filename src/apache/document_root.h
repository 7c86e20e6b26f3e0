#pragma once

#include <string>

#include "base/context.h"
#include "base/result.h"

// The default web root, ~/didazidod/www, with a starter page.
namespace varnoke::apache {

// Makes the folder when missing and writes its index.html only when there is
// none (an existing page or link stays as it is). Answers the folder.
Result<std::string> init_document_root(base::Context& app);

}  // namespace varnoke::apache
