// The matching engine: compares two minutiae sets by voting over pairs of minutiae with matching
// lengths and angles, aligning them by the best rigid transform, pairing the minutiae under it and
// weighting the pairing by the agreement of the block direction maps. Integer arithmetic only; all
// working storage lives in a MatchWorkspace made once and reused.
#pragma once

#include "MinutiaeSet.h"

#include <cstdint>

inline constexpr int kMatchMinutiaeMax = 200;
inline constexpr int kPairListMax = kMatchMinutiaeMax * (kMatchMinutiaeMax - 1) / 2 + 1;
// Coordinates the engine accepts: the 640 x 640 frame of 40 x 40 blocks.
inline constexpr int kMatchCoordinateLimit = 640;
inline constexpr int kPairLengthEnd = 30000;

struct MatchParams {
    int32_t maxRotation = 90;
    int32_t pairTolerance = 7;
    int32_t angleTolerance = 20;
    int32_t minPairDistance = 10;
    int32_t anchorDistance = 20;
    int32_t minOverlapPercent = 5;
    int32_t typeMismatchWeight = 8;
    int32_t typeMismatchScore = 8;
    int32_t qualityRange = 30;
};

// One side's tables, built from its minutiae set.
struct PairTables {
    int32_t count = 0;
    int32_t mapWidth = 0;
    int32_t mapHeight = 0;
    int16_t x[kMatchMinutiaeMax];
    int16_t y[kMatchMinutiaeMax];
    uint8_t type[kMatchMinutiaeMax];
    uint8_t quality[kMatchMinutiaeMax];
    int16_t dir[kMatchMinutiaeMax]; // 360 - angle (0 for 0): the direction in the engine's convention
    // Integer length of every pair. The direction of a pair's line and the relative direction of its
    // minutiae are worked out where they are needed (PairLineDir, PairRelDir): most pairs never are.
    int16_t distance[kMatchMinutiaeMax][kMatchMinutiaeMax];
    uint8_t blockDir[kMatchMinutiaeMax];              // degrees of the block under each minutia, 255 none
    uint8_t blockMap[kBlockMapStride * kBlockMapMax]; // degrees 0..178, 255 no direction
    int16_t pairCount = 0;
    int16_t pairLength[kPairListMax + 1]; // ascending, closed by 30000
    uint16_t pairIndex[kPairListMax + 1]; // i | j << 8 with i < j
};

struct MatchCandidate {
    uint8_t a;
    uint8_t b;
    int16_t votes;
};

struct MatchResult {
    int32_t score = 0;
    int32_t rotation = 0;
    int32_t tx = 0;
    int32_t ty = 0;
    int32_t pairing[kMatchMinutiaeMax]; // B index paired with each A minutia, or -1
    int32_t firstAnchor = -1;
    int32_t secondAnchor = -1;
    int32_t overlap = 0;
};

// B pairs are grouped for voting by the directions of their two minutiae against the pair's line (both
// unchanged by a rotation), in bins at least kVoteBinDegrees wide; each pair is copied into the bins
// of the neighbouring alpha whose A pairs it can vote with, so that an A pair visits 3 bins at most.
inline constexpr int kVoteBinDegrees = 20;
inline constexpr int kVoteBinsPerAxis = 360 / kVoteBinDegrees;
inline constexpr int kVoteBins = kVoteBinsPerAxis * kVoteBinsPerAxis;
inline constexpr int kVoteCopiesMax = 3;
inline constexpr int kVoteEntriesMax = kPairListMax * kVoteCopiesMax;

inline constexpr int kCompatWords = (kMatchMinutiaeMax + 63) / 64;

// An A pair as the voting takes it: length, relative direction, direction of the line, alpha and beta
// (as for the B pairs) and its minutiae.
struct APair {
    int16_t length;
    int16_t rel;
    int16_t line;
    int16_t alpha;
    int16_t beta;
    uint8_t i;
    uint8_t j;
};

struct MatchWorkspace {
    PairTables side[2]; // A, B
    int16_t compat[kMatchMinutiaeMax][kMatchMinutiaeMax];
    // compat != 0 as bits (bit k % 64 of word k / 64 of row i): small enough to stay in the cache.
    uint64_t compatBits[kMatchMinutiaeMax][kCompatWords];
    // Vote counts; at most 199 x 199 per entry, so they cannot overflow. Read as int16, limited to 32767.
    uint16_t votes[kMatchMinutiaeMax][kMatchMinutiaeMax];
    MatchCandidate candidates[kMatchMinutiaeMax];
    uint8_t partnerList[kMatchMinutiaeMax][kMatchMinutiaeMax];
    uint8_t partnerCount[kMatchMinutiaeMax];
    uint8_t partnerFlag[kMatchMinutiaeMax][kMatchMinutiaeMax];
    // The B minutiae by distance from the current anchor (equal distances in index order), by columns;
    // firstAt[d] is the first position at distance d or more, placeAt the cursors of the counting sort.
    int16_t sortedDistance[kMatchMinutiaeMax];
    uint8_t sortedIndex[kMatchMinutiaeMax];
    int16_t sortedRel[kMatchMinutiaeMax];
    int16_t sortedLine[kMatchMinutiaeMax];
    int16_t firstAt[1026];
    int16_t placeAt[1026];
    int16_t bestB[kMatchMinutiaeMax];
    int16_t bestVotes[kMatchMinutiaeMax];
    uint8_t available[kMatchMinutiaeMax];
    int16_t projX[kMatchMinutiaeMax];
    int16_t projY[kMatchMinutiaeMax];
    uint8_t projected[kMatchMinutiaeMax];
    int32_t buckets[1024];
    // Scratch of one pass: the pairs in (i, j) order while they are sorted (length << 16 | i | j << 8),
    // then the angles of the B pairs while they are placed for voting.
    uint32_t pairScratch[kPairListMax];
    int16_t lineRowA[kMatchMinutiaeMax]; // line directions from the current anchors
    int16_t lineRowB[kMatchMinutiaeMax];
    // B pairs kept for voting, copied into their bins and ascending in length within each bin, by
    // columns: length, relative direction, direction of the line and the directions of the two minutiae
    // against that line (alpha for k, beta for l), degrees 0..359, and the pair. The columns run 8
    // entries past the last entry, so that the voting can read them 8 at a time.
    int16_t voteLength[kVoteEntriesMax + 8];
    int16_t voteRel[kVoteEntriesMax + 8];
    int16_t voteLine[kVoteEntriesMax + 8];
    int16_t voteAlpha[kVoteEntriesMax + 8];
    int16_t voteBeta[kVoteEntriesMax + 8];
    uint16_t voteKL[kVoteEntriesMax + 8]; // k | l << 8
    APair aPairs[kPairListMax];           // in length order
    APair aGrouped[kPairListMax];         // grouped by bin, in length order within each
    int32_t groupStart[kVoteBins + 1];
    int32_t groupCursor[kVoteBins];
    int32_t binStart[kVoteBins + 1];
    int32_t binCursor[kVoteBins];
    int32_t pairingWork[kMatchMinutiaeMax];
    MatchResult refined;
    uint8_t qualityTable[256];
};

// Sets the parameters and, when given, prepares the workspace (quality table) for them.
void InitMatchParams(MatchParams* params, MatchWorkspace* workspace);
// Scores two native sets, 0..9999. Sets of fewer than 4 or more than 200 minutiae, or with a minutia
// outside the 640 x 640 frame, score 0. buildA 0 reuses the A tables of the previous call.
int MatchMinutiae(const MinutiaeSet& a, const MinutiaeSet& b, MatchWorkspace& workspace,
                  const MatchParams& params, MatchResult& result, int buildA);
// The same for sets read from ISO records (block map made from the minutiae, no quality, no block check
// of the maps, score doubled).
int MatchIsoMinutiae(const MinutiaeSet& a, const MinutiaeSet& b, MatchWorkspace& workspace,
                     const MatchParams& params, MatchResult& result, int buildA);

// Integer square root rounded down, for values below 2^20.
int IntSqrt(uint32_t v);
// Direction of (dx, dy) in whole degrees 0..359, 0 for (0, 0).
int AtanDegrees(int dx, int dy);
