import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { s3Request } from "../src/s3sign.js";
import { type Stack, shapeErrors, startStack } from "./service.fixture.js";

const FILE = { key: "string", name: "string", size: "int", last_modified: "time", formatted_size: "string" } as const;
const STATS = { total_files: "int", total_size: "int", total_folders: "int", formatted_size: "string", last_updated: "time" } as const;
const SYNC = {
  success: "boolean", message: "string", files_added: "int", files_removed: "int", folders_added: "int", folders_removed: "int",
  errors: "array?", started_at: "time", completed_at: "time",
} as const;
const BROWSE_FOLDER = {
  id: "string", project_id: "string", parent_folder_id: "string?", name: "string", path: "string", depth: "int", size_bytes: "int",
  object_count: "int", created_at: "time", updated_at: "time", key: "string", type: "string", source: "string",
} as const;

let s: Stack;
let project: any;
let base: string;
const put = async (key: string, bytes: number) => {
  const target = { endpoint: s.storageUrl, region: "us-east-1", accessKeyId: "S3RVER", secretAccessKey: "S3RVER" };
  const res = await s3Request(target, "PUT", `/${project.s3_bucket}/${key}`, { body: Buffer.alloc(bytes, 1) });
  assert.equal(res.status, 200, await res.text());
};
const del = async (key: string) => {
  const target = { endpoint: s.storageUrl, region: "us-east-1", accessKeyId: "S3RVER", secretAccessKey: "S3RVER" };
  assert.equal((await s3Request(target, "DELETE", `/${project.s3_bucket}/${key}`)).status, 204);
};
const get = async (path: string) => (await s.call("token-alice", "GET", base + path)).json;

before(async () => {
  s = await startStack();
  project = (await s.call("token-alice", "POST", "/projects", { project: { project_name: "Files Proj" } })).json;
  base = `/projects/${project.id}`;
  await put("projects/files_proj/a.txt", 10);
  await put("projects/files_proj/Photos/x.jpg", 100);
  await put("projects/files_proj/Photos/2024/y.jpg", 1000);
  await put("projects/files_proj/Docs/", 0); // a folder marker
  await put("projects/other_project/z.bin", 5); // same bucket, another project's prefix
});
after(async () => s.close());

test("storage statistics come from a real listing; database statistics from the records", async () => {
  const live = await get("/s3_statistics");
  assert.deepEqual(shapeErrors(live, STATS), []);
  assert.deepEqual([live.total_files, live.total_size, live.total_folders, live.formatted_size], [3, 1110, 3, "1.1 KB"]);
  const db = await get("/db_statistics");
  assert.deepEqual(shapeErrors(db, STATS), []);
  assert.deepEqual([db.total_files, db.total_size, db.total_folders], [0, 0, 0]);
});

test("browse lists the folders directly inside a path, sized from storage", async () => {
  const top = await get("/s3_browse");
  assert.equal(top.path, "");
  assert.equal(top.temporary_credentials.bucket, project.s3_bucket);
  for (const f of top.folders) assert.deepEqual(shapeErrors(f, BROWSE_FOLDER), []);
  assert.deepEqual(top.folders.map((f: any) => [f.name, f.path, f.size_bytes, f.object_count]), [["Docs", "Docs", 0, 0], ["Photos", "Photos", 1100, 2]]);
  assert.equal(top.folders[1].key, "projects/files_proj/Photos/");
  const inner = await get("/s3_browse?path=Photos");
  assert.deepEqual(inner.folders.map((f: any) => [f.path, f.depth, f.size_bytes]), [["Photos.2024", 2, 1000]]);
  assert.deepEqual((await get("/s3_browse?path=Nowhere")).folders, []);
});

test("sync reconciles file and folder records with storage and reports real counts", async () => {
  const first = await s.call("token-alice", "POST", `${base}/sync_s3`);
  assert.equal(first.status, 200);
  assert.deepEqual(shapeErrors(first.json, SYNC), []);
  assert.deepEqual([first.json.files_added, first.json.files_removed, first.json.folders_added, first.json.folders_removed], [3, 0, 3, 0]);
  assert.deepEqual((await s.call("token-alice", "POST", `${base}/sync_s3`)).json.files_added, 0, "a second sync finds nothing new");

  const files = await get("/db_files");
  for (const f of files) assert.deepEqual(shapeErrors(f, FILE), []);
  assert.deepEqual(files.map((f: any) => [f.key, f.name, f.size]), [
    ["projects/files_proj/Photos/2024/y.jpg", "y.jpg", 1000], ["projects/files_proj/Photos/x.jpg", "x.jpg", 100], ["projects/files_proj/a.txt", "a.txt", 10],
  ]);
  assert.deepEqual((await get("/db_files?folder_path=Photos")).map((f: any) => f.name), ["x.jpg"]);
  assert.deepEqual((await get("/db_files?folder_path=Photos%2F2024")).map((f: any) => f.name), ["y.jpg"]);
  const paged = await get("/db_files?page=2&per_page=2");
  assert.deepEqual(shapeErrors(paged, { files: "array", page: "int", per_page: "int", total_count: "int", total_pages: "int" }), []);
  assert.deepEqual([paged.files.map((f: any) => f.name), paged.page, paged.per_page, paged.total_count, paged.total_pages], [["a.txt"], 2, 2, 3, 2]);
  for (const q of ["?per_page=5000", "?page=abc"]) assert.equal((await s.call("token-alice", "GET", `${base}/db_files${q}`)).status, 422, q);

  const photos = await get("/folders/by_path?path=Photos");
  assert.deepEqual([photos.size_bytes, photos.object_count], [1100, 2], "folder statistics follow the records");
  assert.equal((await get("/s3_browse")).folders[1].id, photos.id, "recorded folders browse with their record id");
  const db = await get("/db_statistics");
  assert.deepEqual([db.total_files, db.total_size, db.total_folders], [3, 1110, 3]);
  assert.deepEqual((await s.call("token-alice", "GET", "/quota/personal")).json.billable_storage, { bytes: 1110, formatted: "1.1 KB", records_count: 3 });

  // Objects removed from storage take their records with them; folders made through the API stay.
  await s.call("token-alice", "POST", `${base}/folders`, { folder: { name: "Manual" } });
  await del("projects/files_proj/Photos/2024/y.jpg");
  await del("projects/files_proj/Docs/");
  const second = (await s.call("token-alice", "POST", `${base}/sync_s3`)).json;
  assert.deepEqual([second.files_added, second.files_removed, second.folders_added, second.folders_removed], [0, 1, 0, 2]);
  assert.deepEqual((await get("/folders")).map((f: any) => f.path), ["Manual", "Photos"]);
  const tasks = await get("/tasks");
  assert.deepEqual(tasks.map((t: any) => [t.task_type, t.status]), [["sync_s3", "completed"], ["sync_s3", "completed"], ["sync_s3", "completed"]]);
});

test("another user reaches none of it", async () => {
  for (const [method, path] of [["GET", "/db_files"], ["GET", "/db_statistics"], ["GET", "/s3_statistics"], ["GET", "/s3_browse"], ["POST", "/sync_s3"], ["GET", "/tasks"]]) {
    assert.equal((await s.call("token-bob", method, base + path)).status, 404, path);
  }
});
