// Questions that nobody may be there to answer. Where nobody can answer (silent
// mode, or no one at the screen: the application's requester returns kUnanswered),
// a question takes its neutral answer at once, the one that changes nothing. The
// forms of Messages.h take the second choice (Cancel, No, Don't change, in every
// question of the program); these name the answer.
#pragma once

#include <cstdint>
#include <string>

constexpr int kUnanswered = -1;

// Two choices answer 1 (the first) or 0; three choices 1, 2 or 5 (the third).
int TwoChoiceRequester(const std::string& text, int firstCaptionId, int secondCaptionId, int* option,
                       uint32_t flags, int unattended);
int TwoChoiceRequesterRes(int textId, int firstCaptionId, int secondCaptionId, int* option, uint32_t flags,
                          int unattended);
int ThreeChoiceRequester(const std::string& text, int caption1, int caption2, int caption3, int unattended);
