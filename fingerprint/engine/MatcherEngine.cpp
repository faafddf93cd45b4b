#include "MatcherEngine.h"

#include "tables/MatchTables.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

// Integer square root rounded down. Below 2^20 from the tables alone: the root of v scaled down to
// 1024..4095 gives the top bits, the squares settle the low ones.
inline int SquareRoot(uint32_t v) {
    if (v < 4096) {
        return kSqrtSmall[v];
    }
    if (v >= (1u << 20)) {
        int r = 1024;
        while (static_cast<uint64_t>(r + 1) * (r + 1) <= v) {
            ++r;
        }
        return r;
    }
    const int half = (std::bit_width(v) - 11) >> 1; // v >> 2 half lies in 1024..4095, half 1..4
    int r = kSqrtSmall[v >> (2 * half)] << half;    // the root lies in r .. r + 2^half - 1
    // Four fixed steps of 2^(half - 1) down to 1 (the ones below 1 are 0 and add nothing, since
    // kSquares[r - 1] = r^2 <= v): no branch depends on the size of v.
    const int top = 8 >> (4 - half);
    r += kSquares[r + top - 1] <= v ? top : 0; // kSquares[i] = (i + 1)^2
    r += kSquares[r + (top >> 1) - 1] <= v ? top >> 1 : 0;
    r += kSquares[r + (top >> 2) - 1] <= v ? top >> 2 : 0;
    r += kSquares[r + (top >> 3) - 1] <= v ? top >> 3 : 0;
    return r;
}

// Direction of (dx, dy) in whole degrees 0..359, 0 for (0, 0).
inline int Direction(int dx, int dy) {
    if (dx == 0 && dy == 0) {
        return 0;
    }
    // Selections rather than branches: the quadrant of a pair is unpredictable.
    const int a = std::abs(dx), b = std::abs(dy);
    const bool flat = a >= b;
    const int small = flat ? b : a, large = flat ? a : b;
    const int t = kAtanTable[small * 1024 / large];
    const int c = flat ? t : 90 - t;
    const int right = dy >= 0 ? c : (c == 0 ? 0 : 360 - c);
    const int left = dy >= 0 ? 180 - c : 180 + c;
    return dx >= 0 ? right : left;
}

inline int Mod360(int v) {
    v %= 360;
    return v < 0 ? v + 360 : v;
}

// |d| within tol of 0 on the circle, for a difference d of two directions (-359..359).
inline bool Near(int d, int tol) {
    d = std::abs(d);
    return d <= tol || d >= 360 - tol;
}

inline int NearFlag(int d, int tol) {
    d = std::abs(d);
    return (d <= tol) | (d >= 360 - tol);
}

inline bool WithinRotation(int r, int maxRotation) {
    return r <= maxRotation || r >= 360 - maxRotation;
}

inline int Fold180(int d) {
    d = std::abs(d) % 360;
    return d > 180 ? 360 - d : d;
}

inline int Project(int c, int s, int u, int v) {
    return (c * u - s * v + 512) >> 10;
}

bool SetUsable(const MinutiaeSet& set) {
    if (set.count > kMatchMinutiaeMax || set.count > set.capacity) {
        return false;
    }
    for (int i = 0; i < set.count; ++i) {
        if (set.x[i] < 0 || set.x[i] >= kMatchCoordinateLimit || set.y[i] < 0 ||
            set.y[i] >= kMatchCoordinateLimit) {
            return false;
        }
    }
    return true;
}

// Direction of the line from minutia i to minutia j, 0..359. The table it stands for holds the
// direction for i < j and that plus 180 degrees for j < i (so two minutiae at one spot give 0 one way
// and 180 the other).
inline int PairLineDir(const PairTables& t, int i, int j) {
    if (i < j) {
        return Direction(t.x[j] - t.x[i], t.y[j] - t.y[i]);
    }
    if (i == j) {
        return 0;
    }
    const int line = Direction(t.x[i] - t.x[j], t.y[i] - t.y[j]);
    return line >= 180 ? line - 180 : line + 180;
}

// (dir[j] - dir[i]) modulo 360.
inline int PairRelDir(const PairTables& t, int i, int j) {
    const int d = t.dir[j] - t.dir[i];
    return d < 0 ? d + 360 : d;
}

void BuildPairTables(PairTables& t, const MinutiaeSet& set, const MatchParams& params, int32_t* buckets,
                     uint32_t* scratch, bool iso) {
    const int n = set.count;
    t.count = n;
    for (int i = 0; i < n; ++i) {
        t.x[i] = set.x[i];
        t.y[i] = set.y[i];
        t.type[i] = set.type[i];
        t.quality[i] = set.quality[i];
        t.dir[i] = static_cast<int16_t>(Mod360(360 - Mod360(set.angle[i])));
    }
    if (!iso) {
        t.mapWidth = std::min<int>(set.mapWidth, kBlockMapMax);
        t.mapHeight = std::min<int>(set.mapHeight, kBlockMapMax);
        for (int k = 0; k < kBlockMapStride * kBlockMapMax; ++k) {
            const uint8_t v = set.blockMap[k];
            // Values outside the direction codes 0..119 carry no direction.
            t.blockMap[k] = ((v & 0x7f) == 0x7f || v >= 120) ? 255 : static_cast<uint8_t>(v * 3 >> 1);
        }
    } else {
        // The map is made from the minutiae: their extent, with the blocks left of the leftmost and above
        // the topmost minutia empty.
        int maxX = 0, maxY = 0, minX = kMatchCoordinateLimit, minY = kMatchCoordinateLimit;
        for (int i = 0; i < n; ++i) {
            maxX = std::max<int>(maxX, t.x[i]);
            maxY = std::max<int>(maxY, t.y[i]);
            minX = std::min<int>(minX, t.x[i]);
            minY = std::min<int>(minY, t.y[i]);
        }
        t.mapWidth = (maxX >> 4) + 1;
        t.mapHeight = (maxY >> 4) + 1;
        std::memset(t.blockMap, 255, sizeof t.blockMap);
        for (int row = minY >> 4; row < t.mapHeight; ++row) {
            for (int col = minX >> 4; col < t.mapWidth; ++col) {
                t.blockMap[row * kBlockMapStride + col] = 181;
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        if (iso) {
            t.blockDir[i] = static_cast<uint8_t>(t.dir[i] % 180);
        } else {
            const int row = t.y[i] >> 4, col = t.x[i] >> 4;
            t.blockDir[i] = (row < t.mapHeight && col < t.mapWidth) ? t.blockMap[row * kBlockMapStride + col]
                                                                    : uint8_t{255};
        }
    }
    // Lengths of all pairs; the pairs longer than minPairDistance are counted by length and kept in
    // (i, j) order, then placed by a counting sort: pairs of equal length keep the order (i, j).
    const int minLength = params.minPairDistance;
    std::memset(buckets, 0, sizeof(int32_t) * 1024);
    int taken = 0, longest = -1;
    for (int i = 0; i < n; ++i) {
        t.distance[i][i] = 0;
        const int xi = t.x[i], yi = t.y[i];
        int16_t* rowI = t.distance[i];
        for (int j = i + 1; j < n; ++j) {
            const int dx = t.x[j] - xi, dy = t.y[j] - yi;
            const int d = SquareRoot(static_cast<uint32_t>(dx * dx + dy * dy));
            rowI[j] = static_cast<int16_t>(d);
            t.distance[j][i] = static_cast<int16_t>(d);
            // Without branches: nearly every pair is taken, but not predictably.
            const int take = (d > minLength) & (d < 1024);
            buckets[d & 1023] += take;
            longest = take && d > longest ? d : longest;
            scratch[taken] = static_cast<uint32_t>(d) << 16 | static_cast<uint32_t>(i | j << 8);
            taken += take;
        }
    }
    int position = 0;
    for (int d = minLength + 1; d <= longest; ++d) {
        const int c = buckets[d];
        buckets[d] = position;
        position += c;
    }
    t.pairCount = static_cast<int16_t>(position);
    t.pairLength[position] = kPairLengthEnd;
    for (int q = 0; q < taken; ++q) {
        const uint32_t v = scratch[q];
        const int slot = buckets[v >> 16]++;
        t.pairLength[slot] = static_cast<int16_t>(v >> 16);
        t.pairIndex[slot] = static_cast<uint16_t>(v & 0xffff);
    }
}

// (dirB[k] - dirA[i]) modulo 360: how far minutia k of B is turned against minutia i of A.
inline int RotOffset(const PairTables& A, int i, const PairTables& B, int k) {
    const int d = B.dir[k] - A.dir[i];
    return d < 0 ? d + 360 : d;
}

void BuildCompatibility(MatchWorkspace& ws, const MatchParams& params, bool iso) {
    const PairTables& A = ws.side[0];
    const PairTables& B = ws.side[1];
    const int low = params.angleTolerance + params.maxRotation;
    const int high = 360 - params.angleTolerance - params.maxRotation;
    const int mismatch = iso ? 50 * params.typeMismatchWeight : params.typeMismatchWeight;
    const int match = iso ? 500 : 10;
    for (int i = 0; i < A.count; ++i) {
        int16_t* row = ws.compat[i];
        const int typeA = A.type[i], qualityA = A.quality[i];
        for (int k = 0; k < B.count; ++k) {
            const int offset = RotOffset(A, i, B, k);
            const int weight = typeA == B.type[k] ? match : mismatch;
            const int c = iso ? weight : ws.qualityTable[std::abs(B.quality[k] - qualityA)] * weight;
            const int outside = (offset <= low) | (offset >= high);
            row[k] = static_cast<int16_t>(c * outside);
        }
        uint64_t* bits = ws.compatBits[i];
        for (int word = 0; word < kCompatWords; ++word) {
            uint64_t v = 0;
            for (int k = word * 64; k < std::min(B.count, word * 64 + 64); ++k) {
                v |= static_cast<uint64_t>(row[k] != 0) << (k & 63);
            }
            bits[word] = v;
        }
    }
}

// Eight int16 lanes; the voting tests eight B pairs at once.
typedef int16_t Lanes8 __attribute__((vector_size(16)));

inline Lanes8 LoadLanes(const int16_t* p) {
    Lanes8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Lanes8 Broadcast(int v) {
    const int16_t s = static_cast<int16_t>(v);
    return Lanes8{s, s, s, s, s, s, s, s};
}

// Lanes whose difference d (-359..359) lies within tol of 0 on the circle: |d| <= tol or >= 360 - tol.
inline Lanes8 NearLanes(Lanes8 d, Lanes8 tol, Lanes8 farTol) {
    const Lanes8 m = d < 0 ? -d : d;
    return (m <= tol) | (m >= farTol);
}

// Two bits per lane (bit 2n and 2n + 1 for lane n) set for the lanes that are all ones.
inline unsigned LaneBits(Lanes8 m) {
#if defined(__SSE2__)
    typedef char Bytes16 __attribute__((vector_size(16)));
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<Bytes16>(m)));
#else
    unsigned bits = 0;
    for (int n = 0; n < 8; ++n) {
        bits |= m[n] != 0 ? 3u << (2 * n) : 0u;
    }
    return bits;
#endif
}

int VotePairs(MatchWorkspace& ws, const MatchParams& params) {
    const PairTables& A = ws.side[0];
    const PairTables& B = ws.side[1];
    for (int i = 0; i < A.count; ++i) {
        std::memset(ws.votes[i], 0, sizeof(uint16_t) * B.count);
    }
    int a = A.pairCount - 1, b = B.pairCount - 1;
    while (a >= 0 && b >= 0 && static_cast<long>(a) * b > 250000) {
        const int la = A.pairLength[a], lb = B.pairLength[b];
        const int m = std::max(la, lb);
        if (m < 101) {
            break;
        }
        if (la == m) {
            while (a >= 0 && A.pairLength[a] >= m) {
                --a;
            }
        }
        if (lb == m) {
            while (b >= 0 && B.pairLength[b] >= m) {
                --b;
            }
        }
    }
    const int tol = params.pairTolerance, angleTol = params.angleTolerance;
    if (a >= 0 && b >= 0) {
        // A pair (i, j) and a B pair (k, l) vote when their lengths are within tol, their relative
        // directions within angleTol, their lines turned by at most maxRotation, and each minutia's
        // direction against its pair's line (alpha for the first, beta for the second) within angleTol
        // of its partner's: the latter two are the tests of rotOffset against the rotation, taken
        // modulo 360. The B pairs 0..b are grouped by alpha and beta and stay in length order within a
        // group, so an A pair visits only the groups and the lengths that can vote. Votes are counts:
        // the order of the visits does not change them.
        // Bin width: the smallest divisor of 360 of at least kVoteBinDegrees and angleTol; a B pair is
        // copied into the bins within `reach` of its own on both axes (all bins when that covers them).
        static constexpr int kWidths[] = {20, 24, 30, 36, 40, 45, 60, 72, 90, 120, 180, 360};
        int width = 360;
        for (const int w : kWidths) {
            if (w >= std::max(angleTol, kVoteBinDegrees)) {
                width = w;
                break;
            }
        }
        const int perAxis = 360 / width;
        const int reach = angleTol > 0 ? 1 : 0;
        const int copies = std::min(2 * reach + 1, perAxis);
        const int firstCopy = copies == perAxis ? 0 : -reach;
        const int bins = perAxis * perAxis;
        int32_t* binStart = ws.binStart;
        auto angles = [](const PairTables& t, int i, int j, int line, int& alpha, int& beta) {
            alpha = t.dir[i] - line;
            alpha += alpha < 0 ? 360 : 0;
            beta = t.dir[j] - line;
            beta += beta < 0 ? 360 : 0;
        };
        // The bins on one axis that take a B pair of a given bin.
        int near[kVoteBinsPerAxis][3];
        for (int m = 0; m < perAxis; ++m) {
            for (int u = 0; u < copies; ++u) {
                near[m][u] = (m + firstCopy + u + perAxis) % perAxis;
            }
        }
        // Count the B pairs of each bin of their own, then the pairs each bin takes.
        int32_t* own = ws.binCursor;
        std::fill(own, own + bins, 0);
        for (int q = 0; q <= b; ++q) {
            const int k = B.pairIndex[q] & 0xff, l = B.pairIndex[q] >> 8;
            const int line = Direction(B.x[l] - B.x[k], B.y[l] - B.y[k]);
            int alpha, beta;
            angles(B, k, l, line, alpha, beta);
            ++own[(alpha / width) * perAxis + beta / width];
            ws.pairScratch[q] = static_cast<uint32_t>(line) | static_cast<uint32_t>(alpha) << 9 |
                                static_cast<uint32_t>(beta) << 18;
        }
        binStart[0] = 0;
        for (int ca = 0; ca < perAxis; ++ca) {
            for (int cb = 0; cb < perAxis; ++cb) {
                // Bin (ca, cb) takes the pairs of the bins whose copies reach it: the same neighbours.
                int taken = 0;
                for (int u = 0; u < copies; ++u) {
                    taken += own[near[ca][u] * perAxis + cb];
                }
                binStart[ca * perAxis + cb + 1] = taken;
            }
        }
        for (int bin = 0; bin < bins; ++bin) {
            binStart[bin + 1] += binStart[bin];
            ws.binCursor[bin] = binStart[bin];
        }
        for (int q = 0; q <= b; ++q) {
            const int k = B.pairIndex[q] & 0xff, l = B.pairIndex[q] >> 8;
            const uint32_t packed = ws.pairScratch[q];
            const int line = static_cast<int>(packed & 0x1ff), alpha = static_cast<int>(packed >> 9 & 0x1ff);
            const int beta = static_cast<int>(packed >> 18);
            const int16_t length = B.pairLength[q];
            const int16_t rel = static_cast<int16_t>(PairRelDir(B, k, l));
            const int* nearAlpha = near[alpha / width];
            const int column = beta / width;
            for (int u = 0; u < copies; ++u) {
                const int slot = ws.binCursor[nearAlpha[u] * perAxis + column]++;
                ws.voteLength[slot] = length;
                ws.voteRel[slot] = rel;
                ws.voteLine[slot] = static_cast<int16_t>(line);
                ws.voteAlpha[slot] = static_cast<int16_t>(alpha);
                ws.voteBeta[slot] = static_cast<int16_t>(beta);
                ws.voteKL[slot] = static_cast<uint16_t>(k | l << 8);
            }
        }
        for (int bin = 0; bin < bins; ++bin) {
            ws.binCursor[bin] = binStart[bin];
        }
        const int longestB = B.pairLength[b];
        const int16_t* voteLength = ws.voteLength;
        const Lanes8 tolV = Broadcast(angleTol), farTolV = Broadcast(360 - angleTol);
        const Lanes8 rotV = Broadcast(params.maxRotation), farRotV = Broadcast(360 - params.maxRotation);
        // The A pairs that can vote (none longer than the longest B pair + tol), grouped by their own
        // bin and in length order within a group: a group visits the same B bins, each once in
        // ascending length.
        int countA = 0;
        while (countA <= a && A.pairLength[countA] - tol <= longestB) {
            ++countA;
        }
        int32_t* groupStart = ws.groupStart;
        std::fill(groupStart, groupStart + bins + 1, 0);
        for (int p = 0; p < countA; ++p) {
            const int i = A.pairIndex[p] & 0xff, j = A.pairIndex[p] >> 8;
            const int line = Direction(A.x[j] - A.x[i], A.y[j] - A.y[i]);
            int alpha, beta;
            angles(A, i, j, line, alpha, beta);
            ws.aPairs[p] = APair{A.pairLength[p],
                                 static_cast<int16_t>(PairRelDir(A, i, j)),
                                 static_cast<int16_t>(line),
                                 static_cast<int16_t>(alpha),
                                 static_cast<int16_t>(beta),
                                 static_cast<uint8_t>(i),
                                 static_cast<uint8_t>(j)};
            ++groupStart[(alpha / width) * perAxis + beta / width + 1];
        }
        for (int bin = 0; bin < bins; ++bin) {
            groupStart[bin + 1] += groupStart[bin];
            ws.groupCursor[bin] = groupStart[bin];
        }
        for (int p = 0; p < countA; ++p) {
            const APair& v = ws.aPairs[p];
            ws.aGrouped[ws.groupCursor[(v.alpha / width) * perAxis + v.beta / width]++] = v;
        }
        for (int group = 0; group < bins; ++group) {
            if (groupStart[group] == groupStart[group + 1]) {
                continue;
            }
            const int row = (group / perAxis) * perAxis;
            const int* nearBeta = near[group % perAxis];
            int cursor[3], end[3];
            for (int w = 0; w < copies; ++w) {
                cursor[w] = binStart[row + nearBeta[w]];
                end[w] = binStart[row + nearBeta[w] + 1];
            }
            for (int g = groupStart[group]; g < groupStart[group + 1]; ++g) {
                const APair& pa = ws.aGrouped[g];
                const int i = pa.i, j = pa.j;
                const uint64_t* compatI = ws.compatBits[i];
                const uint64_t* compatJ = ws.compatBits[j];
                uint16_t* votesI = ws.votes[i];
                uint16_t* votesJ = ws.votes[j];
                const Lanes8 relAV = Broadcast(pa.rel), lineAV = Broadcast(pa.line);
                const Lanes8 alphaAV = Broadcast(pa.alpha), betaAV = Broadcast(pa.beta);
                const int lo = pa.length - tol, hi = pa.length + tol;
                const Lanes8 hiV = Broadcast(hi);
                for (int w = 0; w < copies; ++w) {
                    int q = cursor[w];
                    const int stop = end[w];
                    while (q < stop && voteLength[q] < lo) {
                        ++q;
                    }
                    cursor[w] = q;
                    // Eight B pairs at a time; lanes past the bin's end or longer than hi are masked off
                    // (lengths ascend within a bin, so the first such lane ends the walk).
                    while (q < stop) {
                        const int left = stop - q;
                        const unsigned inBin = left >= 8 ? 0xffffu : (1u << (2 * left)) - 1;
                        const unsigned inLength = LaneBits(LoadLanes(voteLength + q) <= hiV) & inBin;
                        if (inLength == 0) {
                            break;
                        }
                        const Lanes8 ok = NearLanes(LoadLanes(ws.voteRel + q) - relAV, tolV, farTolV) &
                                          NearLanes(LoadLanes(ws.voteAlpha + q) - alphaAV, tolV, farTolV) &
                                          NearLanes(LoadLanes(ws.voteBeta + q) - betaAV, tolV, farTolV) &
                                          NearLanes(LoadLanes(ws.voteLine + q) - lineAV, rotV, farRotV);
                        unsigned hits = LaneBits(ok) & inLength & 0x5555u;
                        while (hits != 0) {
                            const int at = q + (std::countr_zero(hits) >> 1);
                            hits &= hits - 1;
                            const int k = ws.voteKL[at] & 0xff, l = ws.voteKL[at] >> 8;
                            if ((compatI[k >> 6] >> (k & 63) & compatJ[l >> 6] >> (l & 63) & 1) != 0) {
                                ++votesI[k];
                                ++votesJ[l];
                            }
                        }
                        if (inLength != 0xffffu) {
                            break;
                        }
                        q += 8;
                    }
                }
            }
        }
    }
    // Best B minutia of every A minutia, then the candidates ranked by votes (ties keep the A order).
    for (int i = 0; i < A.count; ++i) {
        int best = -1, bestK = 0;
        for (int k = 0; k < B.count; ++k) {
            const int v = std::min<int>(ws.votes[i][k], INT16_MAX);
            if (v > best) {
                best = v;
                bestK = k;
            }
        }
        ws.bestB[i] = static_cast<int16_t>(bestK);
        ws.bestVotes[i] = static_cast<int16_t>(std::max(best, 0));
        ws.candidates[i] =
            MatchCandidate{static_cast<uint8_t>(i), static_cast<uint8_t>(bestK), ws.bestVotes[i]};
    }
    // Ties keep the A order; std::sort with the index as second key does that without a buffer.
    std::sort(ws.candidates, ws.candidates + A.count, [](const MatchCandidate& l, const MatchCandidate& r) {
        return l.votes != r.votes ? l.votes > r.votes : l.a < r.a;
    });
    return A.count;
}

inline int TypeFactor(const PairTables& A, int i, const PairTables& B, int k, const MatchParams& params) {
    return A.type[i] == B.type[k] ? 10 : params.typeMismatchScore;
}

inline int64_t SquareOver(int64_t s, int64_t o) {
    return s > 32767 ? (s / o) * s : s * s / o;
}

int Normaliser(int countA, int countB) {
    const int larger = std::max(countA, countB), smaller = std::min(countA, countB);
    return std::max((larger + 3 * smaller) / 4, 1);
}

void ClearResult(MatchResult& r) {
    r.score = 0;
    r.rotation = 0;
    r.tx = 0;
    r.ty = 0;
    for (int i = 0; i < kMatchMinutiaeMax; ++i) {
        r.pairing[i] = -1;
    }
    r.firstAnchor = -1;
    r.secondAnchor = -1;
    r.overlap = 0;
}

void FindAlignment(MatchWorkspace& ws, const MatchParams& params, MatchResult& result) {
    const PairTables& A = ws.side[0];
    const PairTables& B = ws.side[1];
    const int cA = A.count, cB = B.count;
    const int pct = params.minOverlapPercent;
    const int minOverlap = std::min((cA * pct + 99) / 100, (cB * pct + 99) / 100);
    int w = ws.candidates[0].votes / 2 - 1;
    w = std::max(w, 1);
    if (cA > 24 && cB > 24) {
        w = std::max(w, 4);
    }
    int anchorCount = 0;
    while (anchorCount < cA && ws.candidates[anchorCount].votes >= w) {
        ++anchorCount;
    }
    int partnerCandidates = 0;
    while (partnerCandidates < cA && ws.candidates[partnerCandidates].votes > 2) {
        ++partnerCandidates;
    }
    const int N = Normaliser(cA, cB);
    const int64_t stopAt = static_cast<int64_t>(N) * 100000;
    const int minPair = params.minPairDistance, tol = params.pairTolerance, angleTol = params.angleTolerance;
    const int maxRot = params.maxRotation;
    const int widthB = 16 * B.mapWidth, heightB = 16 * B.mapHeight;
    const int widthA = 16 * A.mapWidth, heightA = 16 * A.mapHeight;
    int64_t best = 0;
    int bestPairs = 0;
    // Partner flags are cleared through the lists that set them; the workspace starts all clear and every
    // call leaves it so.
    auto clearPartners = [&ws]() {
        for (int l = 0; l < kMatchMinutiaeMax; ++l) {
            for (int q = 0; q < ws.partnerCount[l]; ++q) {
                ws.partnerFlag[l][ws.partnerList[l][q]] = 0;
            }
            ws.partnerCount[l] = 0;
        }
    };

    for (int ai = 0; ai < anchorCount; ++ai) {
        const MatchCandidate& anchor = ws.candidates[ai];
        if (anchor.votes <= bestPairs) {
            break; // candidates are ranked, so no later one has more votes
        }
        const int a = anchor.a, b = anchor.b;
        // a. Partners: B minutiae that sit to b as each A minutia sits to a. The B minutiae are taken
        // in order of their distance from b, so that each l visits only those within its window; each
        // partner list ends up in ascending B order, as the compatible-B lists are.
        clearPartners();
        // The B minutiae by distance from b (equal distances in index order), by columns: distance,
        // index, relative direction to b and the direction of the line from b; firstAt[d] is the first
        // position at distance d or more. A counting sort over the distances.
        const int16_t* rowB = B.distance[b];
        int farthest = 0;
        for (int M = 0; M < cB; ++M) {
            farthest = std::max<int>(farthest, rowB[M]);
        }
        std::fill(ws.firstAt, ws.firstAt + farthest + 2, int16_t{0});
        for (int M = 0; M < cB; ++M) {
            ++ws.firstAt[rowB[M] + 1];
        }
        for (int d = 1; d <= farthest + 1; ++d) {
            ws.firstAt[d] = static_cast<int16_t>(ws.firstAt[d] + ws.firstAt[d - 1]);
        }
        std::copy(ws.firstAt, ws.firstAt + farthest + 1, ws.placeAt);
        for (int M = 0; M < cB; ++M) {
            const int q = ws.placeAt[rowB[M]]++;
            const int line = PairLineDir(B, b, M);
            ws.lineRowB[M] = static_cast<int16_t>(line);
            ws.sortedDistance[q] = rowB[M];
            ws.sortedIndex[q] = static_cast<uint8_t>(M);
            ws.sortedRel[q] = static_cast<int16_t>(PairRelDir(B, b, M));
            ws.sortedLine[q] = static_cast<int16_t>(line);
        }
        for (int l = 0; l < cA; ++l) {
            ws.lineRowA[l] = static_cast<int16_t>(PairLineDir(A, a, l));
        }
        const int offsetAB = RotOffset(A, a, B, b);
        for (int l = 0; l < cA; ++l) {
            const int d = A.distance[a][l];
            if (d < minPair) {
                continue;
            }
            const int lo = std::max(d - tol, minPair), hi = d + tol;
            if (lo > farthest) {
                continue;
            }
            const int relA = PairRelDir(A, a, l), lineA = ws.lineRowA[l];
            const int dirL = A.dir[l];
            const int16_t* compatL = ws.compat[l];
            uint8_t* list = ws.partnerList[l];
            uint8_t* flagL = ws.partnerFlag[l];
            int count = 0;
            const int end = ws.firstAt[std::min(hi + 1, farthest + 1)];
            for (int q = ws.firstAt[lo]; q < end; ++q) {
                // Evaluated without branches: the outcome is unpredictable.
                const int M = ws.sortedIndex[q];
                int r = ws.sortedLine[q] - lineA;
                r += r < 0 ? 360 : 0;
                int offsetLM = B.dir[M] - dirL;
                offsetLM += offsetLM < 0 ? 360 : 0;
                const int partner = (compatL[M] != 0) & NearFlag(ws.sortedRel[q] - relA, angleTol) &
                                    ((r <= maxRot) | (r >= 360 - maxRot)) & NearFlag(offsetAB - r, angleTol) &
                                    NearFlag(offsetLM - r, angleTol);
                list[count] = static_cast<uint8_t>(M);
                count += partner;
                flagL[M] = static_cast<uint8_t>(flagL[M] | partner);
            }
            // Each partner list in ascending B order.
            for (int u = 1; u < count; ++u) {
                const uint8_t M = list[u];
                int at = u;
                while (at > 0 && list[at - 1] > M) {
                    list[at] = list[at - 1];
                    --at;
                }
                list[at] = M;
            }
            ws.partnerCount[l] = static_cast<uint8_t>(count);
        }
        // b. Second anchors from the partner candidates.
        for (int pi = 0; pi < partnerCandidates; ++pi) {
            const int c = ws.candidates[pi].a, e = ws.candidates[pi].b;
            if (!ws.partnerFlag[c][e] || A.distance[a][c] < params.anchorDistance) {
                continue;
            }
            int r = ws.lineRowB[e] - ws.lineRowA[c];
            r += r < 0 ? 360 : 0;
            const int C = kCos1024[r], S = kSin1024[r];
            const int blockDiff = std::abs(((r % 180) + A.blockDir[c]) % 180 - B.blockDir[e]);
            if (!(blockDiff < 16 || blockDiff > 164)) {
                continue;
            }
            const int ty = B.y[b] - ((A.y[a] * C + A.x[a] * S + 512) >> 10);
            const int tx = B.x[b] - ((A.x[a] * C - A.y[a] * S + 512) >> 10);
            int oA = 0, projectedCount = 0;
            for (int m = 0; m < cA; ++m) {
                if (m == a) {
                    continue;
                }
                const int X = tx + Project(C, S, A.x[m], A.y[m]);
                const int Y = ty + ((S * A.x[m] + C * A.y[m] + 512) >> 10);
                if (X > 0 && X < widthB && Y > 0 && Y < heightB &&
                    B.blockMap[(Y >> 4) * kBlockMapStride + (X >> 4)] != 255) {
                    ++oA;
                    if (ws.partnerCount[m] > 0) {
                        ws.projX[m] = static_cast<int16_t>(X);
                        ws.projY[m] = static_cast<int16_t>(Y);
                        ws.projected[projectedCount++] = static_cast<uint8_t>(m);
                    }
                }
            }
            if (oA < minOverlap) {
                continue;
            }
            int oB = 0;
            for (int M = 0; M < cB; ++M) {
                ws.available[M] = 0;
                if (M == b || M == e) {
                    continue; // taken by the anchors
                }
                const int dx = B.x[M] - tx, dy = B.y[M] - ty;
                const int X = (dy * S + dx * C + 512) >> 10;
                const int Y = (dy * C - dx * S + 512) >> 10;
                if (X > 0 && X < widthA && Y > 0 && Y < heightA &&
                    A.blockMap[(Y >> 4) * kBlockMapStride + (X >> 4)] != 255) {
                    ws.available[M] = 1;
                    ++oB;
                }
            }
            if (oB < minOverlap) {
                continue;
            }
            for (int m = 0; m < cA; ++m) {
                ws.pairingWork[m] = -1;
            }
            int64_t s = 0;
            int p = 0;
            for (int q = 0; q < projectedCount; ++q) {
                const int m = ws.projected[q];
                if (m == c) {
                    continue;
                }
                int bestD = 65, bestM = -1;
                for (int u = 0; u < ws.partnerCount[m]; ++u) {
                    const int M = ws.partnerList[m][u];
                    if (!ws.available[M]) {
                        continue;
                    }
                    const int dx = ws.projX[m] - B.x[M], dy = ws.projY[m] - B.y[M];
                    const int d2 = dx * dx + dy * dy;
                    if (d2 <= bestD && Near(RotOffset(A, m, B, M) - r, angleTol)) {
                        bestD = d2;
                        bestM = M;
                    }
                }
                if (bestM >= 0) {
                    ws.pairingWork[m] = bestM;
                    ws.available[bestM] = 0;
                    s += ws.compat[m][bestM];
                    ++p;
                }
            }
            if (p == 0) {
                continue;
            }
            s = s * TypeFactor(A, a, B, b, params) * TypeFactor(A, c, B, e, params) / 100;
            const int o = p < 10 ? oA + oB - p : std::max(oA, oB);
            const int64_t score = SquareOver(s, o);
            if (score > best) {
                best = score;
                result.rotation = r;
                result.tx = tx;
                result.ty = ty;
                for (int m = 0; m < cA; ++m) {
                    result.pairing[m] = ws.pairingWork[m];
                }
                result.pairing[a] = b;
                result.pairing[c] = e;
                result.firstAnchor = a;
                result.secondAnchor = c;
                result.overlap = o;
                bestPairs = p + 2;
            }
            if (best > stopAt) {
                clearPartners();
                result.score = static_cast<int32_t>(std::min<int64_t>(best / N / 100, INT32_MAX));
                return;
            }
        }
    }
    clearPartners();
    result.score = static_cast<int32_t>(std::min<int64_t>(best / N / 100, INT32_MAX));
}

void BlockAgreement(const MatchWorkspace& ws, MatchResult& result) {
    const PairTables& A = ws.side[0];
    const PairTables& B = ws.side[1];
    const int r = result.rotation;
    const int C = kCos1024[r], S = kSin1024[r];
    int v = 0, g = 0;
    for (int j = 0; j < A.mapHeight; ++j) {
        for (int k = 0; k < A.mapWidth; ++k) {
            const int t = A.blockMap[j * kBlockMapStride + k];
            if (t == 255) {
                continue;
            }
            const int cx = 16 * k + 8, cy = 16 * j + 8;
            const int X = result.tx + ((C * cx - S * cy + 512) >> 10);
            const int Y = result.ty + ((S * cx + C * cy + 512) >> 10);
            if (X <= 15 || Y <= 15 || (X >> 4) >= B.mapWidth || (Y >> 4) >= B.mapHeight) {
                continue;
            }
            const int t2 = B.blockMap[(Y >> 4) * kBlockMapStride + (X >> 4)];
            if (t2 == 255) {
                continue;
            }
            ++v;
            const int d = std::abs(((r % 180) + t) % 180 - t2);
            if (std::min(d, 180 - d) < 16) {
                ++g;
            }
        }
    }
    result.score = v == 0 ? 0
                          : static_cast<int32_t>(static_cast<int64_t>(g) *
                                                 (static_cast<int64_t>(g) * result.score / v) / v);
}

void RefineAlignment(MatchWorkspace& ws, const MatchParams& params, const MatchResult& best,
                     MatchResult& out) {
    const PairTables& A = ws.side[0];
    const PairTables& B = ws.side[1];
    const int cA = A.count;
    ClearResult(out);
    int paired[kMatchMinutiaeMax];
    int count = 0;
    for (int i = 0; i < cA; ++i) {
        if (best.pairing[i] >= 0) {
            paired[count++] = i;
        }
    }
    const int tol2 = (params.pairTolerance + 1) * (params.pairTolerance + 1);
    const int angleTol = params.angleTolerance;
    const int64_t overlap = std::max(best.overlap, 1);
    int64_t bestScore = 0;
    for (int u = 0; u < count; ++u) {
        const int i = paired[u], bi = best.pairing[i];
        for (int w = 0; w < count; ++w) {
            const int j = paired[w], bj = best.pairing[j];
            if (i == j || (i == best.firstAnchor && j == best.secondAnchor) ||
                (i == best.secondAnchor && j == best.firstAnchor)) {
                continue;
            }
            int r = PairLineDir(B, bi, bj) - PairLineDir(A, i, j);
            r += r < 0 ? 360 : 0;
            const int C = kCos1024[r], S = kSin1024[r];
            const int tx = B.x[bi] - Project(C, S, A.x[i], A.y[i]);
            const int ty = B.y[bi] - ((S * A.x[i] + C * A.y[i] + 512) >> 10);
            int64_t s = 0;
            int m = 0;
            for (int z = 0; z < count; ++z) {
                const int l = paired[z];
                if (l == i || l == j) {
                    continue;
                }
                const int bl = best.pairing[l];
                const int X = tx + Project(C, S, A.x[l], A.y[l]);
                const int Y = ty + ((S * A.x[l] + C * A.y[l] + 512) >> 10);
                const int dx = X - B.x[bl], dy = Y - B.y[bl];
                if (dx * dx + dy * dy > tol2 || Fold180(RotOffset(A, l, B, bl) - r) > angleTol ||
                    Fold180(PairRelDir(A, i, l) - PairRelDir(B, bi, bl)) > angleTol) {
                    continue;
                }
                ++m;
                s += ws.compat[l][bl];
            }
            if (m == 0) {
                continue;
            }
            s = s * TypeFactor(A, i, B, bi, params) * TypeFactor(A, j, B, bj, params) / 100;
            const int64_t score = SquareOver(s, overlap);
            if (score > bestScore) {
                bestScore = score;
                out.rotation = r;
                out.tx = tx;
                out.ty = ty;
                out.firstAnchor = i;
                out.secondAnchor = j;
                out.overlap = best.overlap;
                for (int z = 0; z < cA; ++z) {
                    out.pairing[z] = -1;
                }
                for (int z = 0; z < count; ++z) {
                    const int l = paired[z];
                    if (l == i || l == j) {
                        continue;
                    }
                    const int bl = best.pairing[l];
                    const int X = tx + Project(C, S, A.x[l], A.y[l]);
                    const int Y = ty + ((S * A.x[l] + C * A.y[l] + 512) >> 10);
                    const int dx = X - B.x[bl], dy = Y - B.y[bl];
                    if (dx * dx + dy * dy <= tol2 && Fold180(RotOffset(A, l, B, bl) - r) <= angleTol &&
                        Fold180(PairRelDir(A, i, l) - PairRelDir(B, bi, bl)) <= angleTol) {
                        out.pairing[l] = bl;
                    }
                }
                out.pairing[i] = bi;
                out.pairing[j] = bj;
            }
        }
    }
    out.score = static_cast<int32_t>(std::min<int64_t>(bestScore / Normaliser(cA, B.count) / 100, INT32_MAX));
}

int Match(const MinutiaeSet& setA, const MinutiaeSet& setB, MatchWorkspace& ws, const MatchParams& params,
          MatchResult& result, int buildA, bool iso) {
    ClearResult(result);
    if (setA.count < 4 || setB.count < 4 || !SetUsable(setA) || !SetUsable(setB)) {
        return 0;
    }
    if (buildA == 1 || ws.side[0].count != setA.count) {
        BuildPairTables(ws.side[0], setA, params, ws.buckets, ws.pairScratch, iso);
    }
    BuildPairTables(ws.side[1], setB, params, ws.buckets, ws.pairScratch, iso);
    BuildCompatibility(ws, params, iso);
    VotePairs(ws, params);
    FindAlignment(ws, params, result);
    if (result.score != 0 && !iso) {
        BlockAgreement(ws, result);
    }
    int score = result.score;
    if (score > 0 && score < 1000) {
        MatchResult& refined = ws.refined;
        RefineAlignment(ws, params, result, refined);
        if (refined.score != 0 && !iso) {
            BlockAgreement(ws, refined);
        }
        score = (score + refined.score) >> 1;
    }
    if (iso) {
        score *= 2;
        if (score > 9998) {
            score = 9999;
        }
    }
    score = std::min(score, 9999);
    result.score = score;
    return score;
}

} // namespace

int IntSqrt(uint32_t v) {
    return SquareRoot(v);
}

int AtanDegrees(int dx, int dy) {
    return Direction(dx, dy);
}

void InitMatchParams(MatchParams* params, MatchWorkspace* workspace) {
    if (params != nullptr) {
        *params = MatchParams{};
    }
    if (workspace != nullptr) {
        const int range = params != nullptr ? std::max(params->qualityRange, 1) : 30;
        for (int d = 0; d < 256; ++d) {
            workspace->qualityTable[d] = d < range ? static_cast<uint8_t>(100 - (100 * d) / range) : 0;
        }
        workspace->side[0].count = 0;
        workspace->side[1].count = 0;
    }
}

int MatchMinutiae(const MinutiaeSet& a, const MinutiaeSet& b, MatchWorkspace& workspace,
                  const MatchParams& params, MatchResult& result, int buildA) {
    return Match(a, b, workspace, params, result, buildA, false);
}

int MatchIsoMinutiae(const MinutiaeSet& a, const MinutiaeSet& b, MatchWorkspace& workspace,
                     const MatchParams& params, MatchResult& result, int buildA) {
    return Match(a, b, workspace, params, result, buildA, true);
}
