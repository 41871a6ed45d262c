import { describe, expect, it } from "vitest";
import { formatByteSize, type ByteUnit } from "./byte_size";

describe("formatByteSize", () => {
  it.each<[number, ByteUnit | undefined, string]>([
    [0, undefined, "0 Bytes"],
    [1, undefined, "1 Bytes"],
    [1023, undefined, "1023 Bytes"],
    [1024, undefined, "1 KB"],
    [1536, undefined, "1.5 KB"],
    [1_234_567, undefined, "1.18 MB"],
    [1_073_741_824, undefined, "1 GB"],
    [1.25 * 1024 ** 4, undefined, "1.25 TB"],
    [1024 ** 8, undefined, "1 YB"],
    // The upload screen's sizes end at TB.
    [0, "TB", "0 Bytes"],
    [1.25 * 1024 ** 4, "TB", "1.25 TB"],
    [2048 * 1024 ** 4, "TB", "2048 TB"],
    [2048 * 1024 ** 4, undefined, "2 PB"],
  ])("%d up to %s → %j", (bytes, largestUnit, text) => {
    expect(formatByteSize(bytes, largestUnit)).toBe(text);
  });
});
