/** "1 cell", "2 cells": the count and the word, with an "s" unless the count is 1. */
export function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}
