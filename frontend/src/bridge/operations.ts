import type { RecordsByName } from "./records";
import { call } from "./runtime";
import type { BoundObjectName } from "./types";

// The one way the page calls the program: every bound operation, as the program describes it in
// contract.json (operations.test.ts keeps the two equal), and typed callers derived from that
// description. An operation the program does not bind, or a wrong argument, does not compile.

type RecordName = keyof RecordsByName;

// What the plain argument kinds take. The program checks the rules beyond the type: an id is
// not empty, "." or ".."; an integer lies within the argument's min and max.
interface PlainArgs {
  text: string;
  id: string;
  "id|empty": string;
  "id|null": string | null;
  "text|null": string | null;
  integer: number;
  number: number;
  boolean: boolean;
  "text[]": readonly string[];
}

// What the plain result kinds resolve with; "none" resolves with null.
interface PlainResults {
  none: void;
  text: string;
  boolean: boolean;
  number: number;
  integer: number;
}

type ArgKind = keyof PlainArgs | RecordName | `${RecordName}|null`;
type ResultKind = keyof PlainResults | RecordName | `${RecordName}[]`;

// The program's bounds are 64-bit integers, which a number cannot hold exactly.
type ArgDescription =
  | { name: string; kind: Exclude<ArgKind, "integer"> }
  | { name: string; kind: "integer"; min: bigint; max: bigint };

interface OperationDescription {
  args: readonly ArgDescription[];
  result: ResultKind;
  guarded: boolean; // rejects with "not logged in" without a signed-in user
}

type ArgValue<K> = K extends keyof PlainArgs
  ? PlainArgs[K]
  : K extends RecordName
    ? RecordsByName[K]
    : K extends `${infer R extends RecordName}|null`
      ? RecordsByName[R] | null
      : never;

type ResultValue<K> = K extends keyof PlainResults
  ? PlainResults[K]
  : K extends RecordName
    ? RecordsByName[K]
    : K extends `${infer R extends RecordName}[]`
      ? RecordsByName[R][]
      : never;

type ArgValues<A> = { -readonly [I in keyof A]: A[I] extends { kind: infer K } ? ArgValue<K> : never };

type Caller<D> = D extends OperationDescription
  ? (...args: ArgValues<D["args"]>) => Promise<ResultValue<D["result"]>>
  : never;

type Operations = typeof operations;

export type OperationName<O extends BoundObjectName> = keyof Operations[O] & string;

type Callers<O extends BoundObjectName> = { readonly [N in OperationName<O>]: Caller<Operations[O][N]> };

// The service's records that both objects reach in the same way: App after its sign-in test,
// ProjectAPI without one.
const serviceRecords = {
  GetProjects: { args: [], result: "Project[]" },
  CreateProject: {
    args: [
      { name: "name", kind: "text" },
      { name: "region", kind: "text" },
      { name: "endpoint", kind: "text" },
      { name: "organizationID", kind: "id|empty" },
    ],
    result: "Project",
  },
  CreateProjectWithDetails: {
    args: [
      { name: "name", kind: "text" },
      { name: "startDate", kind: "text" },
      { name: "endDate", kind: "text" },
      { name: "notes", kind: "text" },
      { name: "region", kind: "text" },
      { name: "endpoint", kind: "text" },
      { name: "organizationID", kind: "id|empty" },
    ],
    result: "Project",
  },
  GetBucketInfo: { args: [], result: "BucketInfo" },
  GetOrganizations: { args: [], result: "Organization[]" },
  GetOrganization: { args: [{ name: "organizationID", kind: "id" }], result: "Organization" },
  CreateOrganization: {
    args: [{ name: "name", kind: "text" }, { name: "description", kind: "text" }],
    result: "Organization",
  },
  UpdateOrganization: {
    args: [
      { name: "organizationID", kind: "id" },
      { name: "name", kind: "text" },
      { name: "description", kind: "text" },
      { name: "status", kind: "text" },
    ],
    result: "Organization",
  },
  GetOrganizationUsers: {
    args: [{ name: "organizationID", kind: "id" }],
    result: "OrganizationUser[]",
  },
  AddUserToOrganization: {
    args: [{ name: "organizationID", kind: "id" }, { name: "email", kind: "text" }, { name: "role", kind: "text" }],
    result: "OrganizationUser",
  },
  UpdateOrganizationUserRole: {
    args: [{ name: "organizationID", kind: "id" }, { name: "userID", kind: "id" }, { name: "role", kind: "text" }],
    result: "OrganizationUser",
  },
  RemoveUserFromOrganization: {
    args: [{ name: "organizationID", kind: "id" }, { name: "userID", kind: "id" }],
    result: "none",
  },
  GetProjectFolder: {
    args: [{ name: "projectID", kind: "id" }, { name: "folderID", kind: "id" }],
    result: "ProjectFolder",
  },
  UpdateProjectFolderStatistics: {
    args: [
      { name: "projectID", kind: "id" },
      { name: "folderID", kind: "id" },
      { name: "sizeBytes", kind: "integer", min: 0n, max: 9223372036854775807n },
      { name: "objectCount", kind: "integer", min: 0n, max: 9223372036854775807n },
    ],
    result: "ProjectFolder",
  },
  DeleteProjectFolder: {
    args: [{ name: "projectID", kind: "id" }, { name: "folderID", kind: "id" }],
    result: "none",
  },
} as const satisfies Record<string, Omit<OperationDescription, "guarded">>;

type Guarded<G extends boolean> = {
  readonly [N in keyof typeof serviceRecords]: (typeof serviceRecords)[N] & { readonly guarded: G };
};

function recordsAs<G extends boolean>(guarded: G): Guarded<G> {
  const entries = Object.entries(serviceRecords).map(([name, operation]) => [name, { ...operation, guarded }]);
  return Object.fromEntries(entries) as Guarded<G>;
}

// Every operation the program binds, as contract.json describes it (the integer bounds exact).
export const operations = {
  App: {
    ...recordsAs(true),
    DeviceLogin: { args: [], result: "text", guarded: false },
    Logout: { args: [], result: "none", guarded: false },
    IsLoggedIn: { args: [], result: "boolean", guarded: false },
    GetUserProfile: { args: [], result: "UserProfile", guarded: true },
    Greet: { args: [{ name: "name", kind: "text" }], result: "text", guarded: false },
    GetActiveTransferStatus: { args: [], result: "TransferStatus", guarded: false },
    HasActiveTransfers: { args: [], result: "boolean", guarded: false },
    ForceClose: { args: [], result: "none", guarded: false },
    MinimizeToTray: { args: [], result: "none", guarded: false },
    SetVersion: { args: [{ name: "version", kind: "text" }], result: "none", guarded: false },
    GetVersion: { args: [], result: "text", guarded: false },
    GetProjectS3Statistics: { args: [{ name: "projectID", kind: "id" }], result: "ProjectStatistics", guarded: true },
    GetProjectDBStatistics: { args: [{ name: "projectID", kind: "id" }], result: "ProjectStatistics", guarded: true },
    GetProjectDBFiles: {
      args: [{ name: "projectID", kind: "id" }, { name: "folderPath", kind: "text" }],
      result: "FileInfo[]",
      guarded: true,
    },
    GetProjectDBFilesPaginated: {
      args: [
        { name: "projectID", kind: "id" },
        { name: "folderPath", kind: "text" },
        { name: "page", kind: "integer", min: 0n, max: 9223372036854775807n },
        { name: "pageSize", kind: "integer", min: 0n, max: 9223372036854775807n },
      ],
      result: "PaginatedFileResponse",
      guarded: true,
    },
    GetProjectS3Browse: {
      args: [{ name: "projectID", kind: "id" }, { name: "path", kind: "text" }],
      result: "ProjectFolder[]",
      guarded: true,
    },
    GetS3Credentials: {
      args: [
        { name: "projectID", kind: "id" },
        { name: "durationSeconds", kind: "integer", min: 0n, max: 9223372036854775807n },
      ],
      result: "S3Credentials",
      guarded: true,
    },
    SyncProjectWithS3: { args: [{ name: "projectID", kind: "id" }], result: "SyncResult", guarded: true },
    GetProjectFolders: { args: [{ name: "projectID", kind: "id" }], result: "ProjectFolder[]", guarded: true },
    GetProjectFoldersByParent: {
      args: [{ name: "projectID", kind: "id" }, { name: "parentFolderID", kind: "id|empty" }],
      result: "ProjectFolder[]",
      guarded: true,
    },
    GetProjectRootFolder: { args: [{ name: "projectID", kind: "id" }], result: "ProjectFolder", guarded: true },
    GetProjectFoldersByPath: {
      args: [{ name: "projectID", kind: "id" }, { name: "path", kind: "text" }],
      result: "ProjectFolder[]",
      guarded: true,
    },
    GetProjectFoldersByDepth: {
      args: [{ name: "projectID", kind: "id" }, { name: "depth", kind: "integer", min: 0n, max: 9223372036854775807n }],
      result: "ProjectFolder[]",
      guarded: true,
    },
    GetProjectFolderByPath: {
      args: [{ name: "projectID", kind: "id" }, { name: "path", kind: "text" }],
      result: "ProjectFolder",
      guarded: true,
    },
    GetProjectFolderAncestors: {
      args: [{ name: "projectID", kind: "id" }, { name: "folderID", kind: "id" }],
      result: "ProjectFolder[]",
      guarded: true,
    },
    GetProjectFolderDescendants: {
      args: [{ name: "projectID", kind: "id" }, { name: "folderID", kind: "id" }],
      result: "ProjectFolder[]",
      guarded: true,
    },
    GetProjectFolderContents: {
      args: [{ name: "projectID", kind: "id" }, { name: "path", kind: "text" }],
      result: "FolderContentsResponse",
      guarded: true,
    },
    CreateProjectFolder: {
      args: [
        { name: "projectID", kind: "id" },
        { name: "name", kind: "text" },
        { name: "parentFolderID", kind: "id|null" },
      ],
      result: "ProjectFolder",
      guarded: true,
    },
    UpdateProjectFolder: {
      args: [
        { name: "projectID", kind: "id" },
        { name: "folderID", kind: "id" },
        { name: "name", kind: "text" },
        { name: "parentFolderID", kind: "id|null" },
      ],
      result: "ProjectFolder",
      guarded: true,
    },
    GetProjectUploadSessions: { args: [{ name: "projectID", kind: "id" }], result: "UploadSession[]", guarded: true },
    GetProjectUploadSessionsByStatus: {
      args: [{ name: "projectID", kind: "id" }, { name: "status", kind: "text" }],
      result: "UploadSession[]",
      guarded: true,
    },
    GetProjectUploadSession: {
      args: [{ name: "projectID", kind: "id" }, { name: "sessionID", kind: "id" }],
      result: "UploadSession",
      guarded: true,
    },
    CancelUploadSession: {
      args: [{ name: "projectID", kind: "id" }, { name: "sessionID", kind: "id" }],
      result: "none",
      guarded: true,
    },
    GetProjectUsers: { args: [{ name: "projectID", kind: "id" }], result: "ProjectUser[]", guarded: true },
    AddUserToProject: {
      args: [
        { name: "projectID", kind: "id" },
        { name: "email", kind: "text" },
        { name: "role", kind: "text" },
        { name: "allowedPaths", kind: "text[]" },
      ],
      result: "ProjectUser",
      guarded: true,
    },
    UpdateProjectUserRole: {
      args: [
        { name: "projectID", kind: "id" },
        { name: "userID", kind: "id" },
        { name: "role", kind: "text" },
        { name: "allowedPaths", kind: "text[]" },
      ],
      result: "ProjectUser",
      guarded: true,
    },
    RemoveUserFromProject: {
      args: [{ name: "projectID", kind: "id" }, { name: "userID", kind: "id" }],
      result: "none",
      guarded: true,
    },
    GetPaymentPlans: { args: [], result: "PaymentPlan[]", guarded: true },
    CreateCheckoutSession: {
      args: [
        { name: "planID", kind: "id" },
        { name: "accountType", kind: "text" },
        { name: "organizationID", kind: "id|empty" },
      ],
      result: "CheckoutSessionResponse",
      guarded: true,
    },
    GetPaymentStatus: {
      args: [{ name: "checkoutSessionID", kind: "id" }],
      result: "PaymentStatusResponse",
      guarded: true,
    },
    GetPersonalQuota: { args: [], result: "PersonalQuotaResponse", guarded: true },
    GetOrganizationQuota: {
      args: [{ name: "organizationID", kind: "id" }],
      result: "OrganizationQuotaResponse",
      guarded: true,
    },
    OpenInBrowser: { args: [{ name: "url", kind: "text" }], result: "none", guarded: false },
    ListS3Files: {
      args: [
        { name: "projectID", kind: "id" },
        { name: "folderPath", kind: "text" },
        { name: "startAfter", kind: "text" },
      ],
      result: "S3FileListResponse",
      guarded: true,
    },
    ListS3FilesWithCredentials: {
      args: [
        { name: "projectID", kind: "id" },
        { name: "folderPath", kind: "text" },
        { name: "startAfter", kind: "text" },
        { name: "credentials", kind: "S3Credentials|null" },
      ],
      result: "S3FileListResponse",
      guarded: true,
    },
    SyncProjectWithS3Advanced: { args: [{ name: "projectID", kind: "id" }], result: "none", guarded: true },
    StartSyncScheduler: { args: [], result: "none", guarded: true },
    ManualSyncAllProjects: { args: [], result: "none", guarded: true },
    StartUpload: {
      args: [
        { name: "sourcePath", kind: "text" },
        { name: "projectID", kind: "id" },
        { name: "subfolderPath", kind: "text" },
      ],
      result: "none",
      guarded: true,
    },
    StartDownload: {
      args: [{ name: "projectID", kind: "id" }, { name: "path", kind: "text" }, { name: "destination", kind: "text" }],
      result: "none",
      guarded: true,
    },
    StartFolderDownload: {
      args: [
        { name: "projectID", kind: "id" },
        { name: "folderPath", kind: "text" },
        { name: "destination", kind: "text" },
        { name: "totalSize", kind: "integer", min: 0n, max: 9223372036854775807n },
      ],
      result: "none",
      guarded: true,
    },
    CreateDownloadZip: {
      args: [{ name: "projectID", kind: "id" }, { name: "paths", kind: "text[]" }],
      result: "none",
      guarded: true,
    },
    CancelDownloadSession: {
      args: [{ name: "projectID", kind: "text" }, { name: "sessionID", kind: "id" }],
      result: "none",
      guarded: true,
    },
    OpenDirectory: { args: [], result: "text", guarded: false },
    OpenDownloadDirectory: { args: [], result: "text", guarded: false },
    GetDownloadsDirectory: { args: [], result: "text", guarded: false },
    CheckDiskSpace: { args: [{ name: "path", kind: "text" }], result: "DiskSpace", guarded: false },
    CanDownloadFile: {
      args: [{ name: "size", kind: "integer", min: 0n, max: 18446744073709551615n }],
      result: "boolean",
      guarded: false,
    },
    IsDownloadWithinSafetyMargin: {
      args: [{ name: "size", kind: "integer", min: 0n, max: 18446744073709551615n }],
      result: "boolean",
      guarded: false,
    },
    GetDiskSpaceSafetyMargin: { args: [], result: "number", guarded: false },
    CountFilesInDirectory: { args: [{ name: "path", kind: "text" }], result: "FileCountResult", guarded: false },
    CheckForUpdates: { args: [], result: "UpdateInfo", guarded: false },
    ApplyUpdate: { args: [], result: "none", guarded: false },
  },
  ProjectAPI: {
    ...recordsAs(false),
    GetProjectFolders: {
      args: [{ name: "projectID", kind: "id" }, { name: "parentFolderID", kind: "id|empty" }],
      result: "ProjectFolder[]",
      guarded: false,
    },
    CreateProjectFolder: {
      args: [
        { name: "projectID", kind: "id" },
        { name: "name", kind: "text" },
        { name: "parentFolderID", kind: "id|empty" },
      ],
      result: "ProjectFolder",
      guarded: false,
    },
    UpdateProjectFolder: {
      args: [
        { name: "projectID", kind: "id" },
        { name: "folderID", kind: "id" },
        { name: "name", kind: "text" },
        { name: "parentFolderID", kind: "id|empty" },
      ],
      result: "ProjectFolder",
      guarded: false,
    },
  },
} as const satisfies Record<BoundObjectName, Record<string, OperationDescription>>;

function callersOf<O extends BoundObjectName>(object: O): Callers<O> {
  const callers = Object.keys(operations[object]).map((operation) => [
    operation,
    (...args: unknown[]) => call(object, operation, ...args),
  ]);
  return Object.freeze(Object.fromEntries(callers)) as Callers<O>;
}

export const App = callersOf("App");
export const ProjectAPI = callersOf("ProjectAPI");
