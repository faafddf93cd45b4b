// Where a card block sits: MIFARE Classic cards are 16-byte blocks in sectors whose last block, the
// sector trailer, holds the keys and never data.
//   terminal format (4K geometry): 4 blocks per sector below block 128, 16 from there on;
//   reader format: 4 blocks per sector everywhere (its layouts stay within the first 64 blocks).
#pragma once

constexpr int kCardBlockSize = 16;

constexpr int TerminalSectorOf(int block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
constexpr int TerminalTrailerOf(int block) { return block < 128 ? block / 4 * 4 + 3 : block / 16 * 16 + 15; }
constexpr bool IsTerminalTrailer(int block) { return TerminalTrailerOf(block) == block; }

constexpr int ReaderSectorOf(int block) { return block / 4; }
constexpr int ReaderTrailerOf(int block) { return block / 4 * 4 + 3; }
constexpr bool IsReaderTrailer(int block) { return block % 4 == 3; }

// Blocks a template of `bytes` bytes occupies, trailers not counted.
constexpr int CardDataBlocksFor(int bytes) { return (bytes + kCardBlockSize - 1) / kCardBlockSize; }
