// Opens the service's SQLite database, creating its tables (and the plan list) when missing.
import Database from "better-sqlite3";
import { readFileSync } from "node:fs";
import { randomUUID } from "node:crypto";

export type DB = Database.Database;

const schema = readFileSync(new URL("./schema.sql", import.meta.url), "utf8");

export function openDatabase(dbPath: string): DB {
  const db = new Database(dbPath);
  db.pragma("journal_mode = WAL");
  db.exec(schema);
  return db;
}

export const newId = () => randomUUID();
export const now = () => new Date().toISOString();
