/*
 * Verifies two fingerprint templates against each other and turns the score into a yes or no. A
 * context made by CreateMatcher owns two minutiae sets, a workspace and the settings;
 * VerifyTemplates decodes the templates into the sets, scores them and compares the score with the
 * threshold for the security level. Each verification overwrites the sets and lastScore, so one
 * context must not serve two calls at the same time.
 */
#include "Matcher.h"

#include "IsoRecord.h"
#include "Template.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Rising score limits, indexed by level - 1, so both tables need an entry for each level that
// ClampLevel lets through. The two template kinds have separate limits: at index 2 it is 150 for
// native and 185 for ISO.
constexpr int kNativeThresholds[7] = {40, 85, 150, 240, 350, 480, 640};
constexpr int kIsoThresholds[7] = {75, 120, 185, 290, 380, 470, 560};

struct StatusText {
    int code;
    const char* text;
};

constexpr StatusText kStatusTexts[] = {
    {0, "OK"},
    {-1, "ERROR"},
    {-111, "ERROR: Not supported"},
    {-112, "ERROR: Invalid parameters"},
    {-401, "ERROR: Match timeout"},
    {-402, "ERROR: Match aborted"},
    {-411, "ERROR: Template type not match"},
};

int ClampLevel(int level) {
    return std::clamp(level, kSecurityLevelMin, kSecurityLevelMax);
}

// Expects a fully built context; CreateMatcher cleans up its own early failures instead of coming
// here.
void FreeContext(MatcherContext* c) {
    FreeMinutiaeSet(c->setA, c->pointsA);
    FreeMinutiaeSet(c->setB, c->pointsB);
    delete c->workspace;
    delete c;
}

} // namespace

int MatchThreshold(int level, bool iso) {
    const int i = ClampLevel(level) - 1;
    return iso ? kIsoThresholds[i] : kNativeThresholds[i];
}

// A score equal to the threshold counts as a match.
int IsMatchAtLevel(int score, int level, bool iso) {
    return score >= MatchThreshold(level, iso) ? 1 : 0;
}

// The caller's pointer is cleared first and set only after the sets and parameters are prepared,
// so a failed allocation of the context or workspace leaves it null.
int CreateMatcher(MatcherContext** out) {
    if (out == nullptr) {
        return kMatcherInvalidParameters;
    }
    *out = nullptr;
    auto* c = new (std::nothrow) MatcherContext;
    if (c == nullptr) {
        return kMatcherError;
    }
    c->workspace = new (std::nothrow) MatchWorkspace(); // value-initialised: all zero
    if (c->workspace == nullptr) {
        delete c;
        return kMatcherError;
    }
    CreateMinutiaeSet(&c->setA, &c->pointsA);
    CreateMinutiaeSet(&c->setB, &c->pointsB);
    InitMatchParams(&c->params, c->workspace);
    *out = c;
    return kMatcherOk;
}

int DestroyMatcher(MatcherContext* context) {
    if (context == nullptr) {
        return kMatcherInvalidParameters;
    }
    FreeContext(context);
    return kMatcherOk;
}

// An out-of-range security level is clamped rather than refused. An unknown id returns an error
// and changes nothing.
int SetMatcherParameter(MatcherContext* context, int id, const int* value) {
    if (context == nullptr || value == nullptr) {
        return kMatcherInvalidParameters;
    }
    switch (id) {
    case kMatcherOption301:
        context->option301 = *value;
        return kMatcherOk;
    case kMatcherSecurityLevel:
        context->securityLevel = ClampLevel(*value);
        return kMatcherOk;
    case kMatcherIsoTemplates:
        context->isoTemplates = *value;
        return kMatcherOk;
    default:
        return kMatcherError;
    }
}

// Once the pointers are accepted, match and lastScore are cleared before any other check, so a
// call that fails later does not leave an earlier result behind. A return of kMatcherOk means only
// that the comparison ran; the verdict is in match.
int VerifyTemplates(MatcherContext* context, const uint8_t* template1, int size1, const uint8_t* template2,
                    int size2, int* match) {
    if (context == nullptr || template1 == nullptr || template2 == nullptr || match == nullptr) {
        return kMatcherInvalidParameters;
    }
    *match = 0;
    context->lastScore = 0;
    // Both buffers must at least hold a native header (which also covers the ISO identifier).
    if (size1 < kNativeHeaderLength || size2 < kNativeHeaderLength) {
        return kMatcherInvalidParameters;
    }
    // Both templates must be of the kind that isoTemplates selects; a mixed pair is refused in
    // either mode.
    const bool iso1 = IsIsoRecord(template1), iso2 = IsIsoRecord(template2);
    int score = 0;
    if (context->isoTemplates != 0) {
        if (!iso1 || !iso2) {
            return kMatcherTemplateTypeMismatch;
        }
        if (!ConvertFromIsoRecord(*context->setA, nullptr, template1, size1) ||
            !ConvertFromIsoRecord(*context->setB, nullptr, template2, size2)) {
            return kMatcherInvalidParameters;
        }
        score = MatchIsoMinutiae(*context->setA, *context->setB, *context->workspace, context->params,
                                 context->result, 1);
    } else {
        if (iso1 || iso2) {
            return kMatcherTemplateTypeMismatch;
        }
        // Short-circuiting makes each header check run before its decode, and the second template
        // is looked at only when the first decoded.
        if (!CheckTemplateHeader(template1) || !DecodeTemplate(*context->setA, nullptr, template1, size1) ||
            !CheckTemplateHeader(template2) || !DecodeTemplate(*context->setB, nullptr, template2, size2)) {
            return kMatcherInvalidParameters;
        }
        score = MatchMinutiae(*context->setA, *context->setB, *context->workspace, context->params,
                              context->result, 1);
    }
    context->lastScore = score;
    *match = IsMatchAtLevel(score, context->securityLevel, context->isoTemplates != 0);
    return kMatcherOk;
}

// An unknown code still yields a text, with -1 as the return value. With a null text the call just
// tells whether the code is known.
int GetMatcherStatusText(int code, char* text) {
    const char* found = nullptr;
    for (const StatusText& s : kStatusTexts) {
        if (s.code == code) {
            found = s.text;
        }
    }
    if (text != nullptr) {
        std::strcpy(text, found != nullptr ? found : "Undefined status");
    }
    return found != nullptr ? 0 : -1;
}
