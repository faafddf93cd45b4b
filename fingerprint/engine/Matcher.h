// The matcher interface: 1:1 verification of two templates (native templates or ISO records) at one of
// seven security levels. One context serves one verification at a time; use one context per thread.
#pragma once

#include "MatcherEngine.h"
#include "MinutiaeSet.h"

#include <cstdint>

// MatcherStatus codes.
inline constexpr int kMatcherOk = 0;
inline constexpr int kMatcherError = -1;
inline constexpr int kMatcherNotSupported = -111;
inline constexpr int kMatcherInvalidParameters = -112;
inline constexpr int kMatcherTimeout = -401;
inline constexpr int kMatcherAborted = -402;
inline constexpr int kMatcherTemplateTypeMismatch = -411;

// Parameter ids of SetMatcherParameter.
inline constexpr int kMatcherOption301 = 301;
inline constexpr int kMatcherSecurityLevel = 302;
inline constexpr int kMatcherIsoTemplates = 311;

inline constexpr int kSecurityLevelMin = 1;
inline constexpr int kSecurityLevelMax = 7;
inline constexpr int kSecurityLevelDefault = 4;

struct MatcherContext {
    MatchParams params;
    MatchWorkspace* workspace = nullptr;
    MinutiaeSet* setA = nullptr;
    MinutiaeSet* setB = nullptr;
    SingularPoints* pointsA = nullptr;
    SingularPoints* pointsB = nullptr;
    MatchResult result;
    int32_t securityLevel = kSecurityLevelDefault;
    int32_t isoTemplates = 0;
    int32_t option301 = 1;
    int32_t lastScore = 0; // score of the last verification
};

int CreateMatcher(MatcherContext** out);
int DestroyMatcher(MatcherContext* context);
int SetMatcherParameter(MatcherContext* context, int id, const int* value);
// Writes 1 to *match when the templates match at the context's security level, else 0. Each size is
// the number of bytes the caller holds for that template; nothing is read beyond it.
int VerifyTemplates(MatcherContext* context, const uint8_t* template1, int size1, const uint8_t* template2,
                    int size2, int* match);
// Writes the text of a status code (at most 31 characters and the NUL); 0, or -1 with "Undefined status".
int GetMatcherStatusText(int code, char* text);

// The security threshold of a level (limited to 1..7) for native templates or ISO records.
int MatchThreshold(int level, bool iso);
// 1 when the score reaches the threshold of the level.
int IsMatchAtLevel(int score, int level, bool iso);
