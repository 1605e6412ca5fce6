// The record transfer's command (see uptrans.h).
#include "commands/uptrans.h"

#include "commands/upskeleton.h"
#include "engine/uptransfer.h"
#include "platform/exit.h"
#include "platform/output.h"

namespace kiv {

int up_trans(const std::vector<std::string>& words, exlist* request) {
  // The source name is words[1], so a command word and one argument are required; this check runs
  // before handler_begin, so nothing is loaded when usage is wrong.
  if (words.size() < 2) {
    err() << "Wrong usage: up_trans db_remot_host\n";
    throw Exit{2};
  }
  objholder objs = handler_begin(words, {0, {}}, request, RequestCopy::none);
  if (!objs) return 1;
  // Any nonzero result from transfer, negative or positive, becomes status 1.
  return transfer(*objs, words[1]) == 0 ? 0 : 1;
}

}  // namespace kiv
