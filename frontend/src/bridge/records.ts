// The records the program's operations take and give, under the JSON keys the program writes.
//
// How the program writes them: a key it leaves out when the value is empty ("", 0, false, an
// absent value, an empty list or map) is optional here; any other key is always there, lists as
// [] (never null). Times are RFC 3339 texts, the zero time "0001-01-01T00:00:00Z". Integers and
// doubles alike are numbers.

export interface UserProfile {
  id: string;
  name: string;
  email: string;
  avatar_url: string;
}

export interface TransferStatus {
  activeUploads: number;
  activeDownloads: number; // always 0: downloads do not hold the window open
}

export interface Project {
  id?: string;
  project_name: string;
  project_start_date?: string;
  project_end_date?: string;
  notes?: string;
  created_by?: string;
  status?: string;
  s3_bucket?: string;
  s3_region?: string;
  s3_endpoint?: string;
  organization_id?: string;
  bucket_created?: boolean; // left out when false
  message?: string;
  created_at: string;
  updated_at: string;
}

export interface BucketInfoUser {
  id: string;
  name: string;
  organizations: string[][];
}

export interface ProjectInRegion {
  id: string;
  name: string;
  bucket: string;
  organization: string;
}

export interface RegionProjects {
  region: string;
  projects: ProjectInRegion[];
}

export interface BucketInfo {
  user: BucketInfoUser;
  existing_projects_by_region: RegionProjects[];
}

export interface ProjectStatistics {
  total_files: number;
  total_size: number;
  total_folders: number;
  formatted_size: string;
  last_updated: string;
}

export interface FileInfo {
  key: string;
  name: string;
  size: number;
  last_modified: string;
  formatted_size: string;
}

export interface PaginatedFileResponse {
  files: FileInfo[];
  page: number;
  per_page: number;
  total_count: number;
  total_pages: number;
}

export interface ProjectFolder {
  id: string;
  project_id: string;
  parent_folder_id?: string; // left out for a top-level folder
  name: string;
  path: string;
  depth: number;
  size_bytes: number;
  object_count: number;
  created_at: string;
  updated_at: string;
}

export interface FolderContentsResponse {
  folders: ProjectFolder[];
  files: FileInfo[];
}

// Temporary storage credentials. Holds a secret: never log it.
export interface S3Credentials {
  access_key_id: string;
  secret_access_key: string;
  session_token: string;
  expiration: string;
  bucket: string;
  region: string;
  folder: string;
  endpoint: string;
  key_prefix: string;
  allowed_prefix: string;
  force_path_style: boolean;
}

export interface SyncResult {
  success: boolean;
  message: string;
  files_added: number;
  files_removed: number;
  folders_added: number;
  folders_removed: number;
  errors?: string[];
  started_at: string;
  completed_at: string;
}

export interface User {
  id?: string;
  auth0_id?: string;
  email?: string;
  name?: string;
  created_at: string;
  updated_at: string;
}

export interface UploadSession {
  id?: string;
  project_id: string;
  user_id?: string;
  target_path?: string;
  bytes_total?: number;
  objects_total?: number;
  status?: string;
  meta?: Record<string, unknown>;
  started_at: string;
  finished_at?: string;
  created_at: string;
  updated_at: string;
  user?: User;
}

export interface ProjectUser {
  project_id: string;
  user_id?: string;
  role: string;
  allowed_paths?: string[]; // left out when the member may see the whole project
}

export interface Organization {
  id?: string;
  name: string;
  description?: string;
  status?: string;
  created_by?: string;
  created_at: string;
  updated_at: string;
}

export interface OrganizationUser {
  organization_id: string;
  user_id?: string;
  role: string;
  created_at: string;
  updated_at: string;
  user?: User;
}

export interface PaymentPlan {
  id: string;
  name: string;
  description: string;
  bytes: number;
  price_eur: number;
  popular: boolean;
}

export interface CheckoutSessionResponse {
  checkout_url: string;
  session_id: string;
}

export interface PaymentStatusResponse {
  status: string;
  message?: string;
}

// Texts come formatted for display.
export interface QuotaInfo {
  purchased: string;
  used: string;
  remaining: string;
  percentage_used: number;
  can_upload: boolean;
}

export interface BillableStorage {
  bytes: number;
  formatted: string;
  records_count: number;
}

export interface PersonalQuotaSettings {
  free_storage_days: number;
  grace_period_days: number;
}

export interface PersonalQuotaResponse {
  quota: QuotaInfo;
  billable_storage: BillableStorage;
  settings: PersonalQuotaSettings;
  account_type: string;
  recent_purchases: unknown[];
}

export interface OrganizationQuotaSettings {
  billable_storage: BillableStorage;
  account_type: string;
}

export interface OrganizationQuotaResponse {
  quota: QuotaInfo;
  settings: OrganizationQuotaSettings;
  recent_purchases: unknown[];
}

// One page of a storage listing.
export interface S3FileListResponse {
  files: FileInfo[];
  nextToken: string;
  isTruncated: boolean;
}

// Bytes on the file system that holds `path`.
export interface DiskSpace {
  total: number;
  available: number;
  used: number;
  path: string;
}

export interface FileCountResult {
  total_files: number;
  total_size: number; // bytes
  error?: string; // text for the user, when the count failed
}

// Under the program's own field names. With Available false the rest is empty.
export interface UpdateInfo {
  Available: boolean;
  Version: string; // without a leading "v"
  ReleaseDate: string;
  ReleaseURL: string;
  Changelog: string;
}

// The records by the names the operations' kinds use.
export interface RecordsByName {
  BucketInfo: BucketInfo;
  CheckoutSessionResponse: CheckoutSessionResponse;
  DiskSpace: DiskSpace;
  FileCountResult: FileCountResult;
  FileInfo: FileInfo;
  FolderContentsResponse: FolderContentsResponse;
  Organization: Organization;
  OrganizationQuotaResponse: OrganizationQuotaResponse;
  OrganizationUser: OrganizationUser;
  PaginatedFileResponse: PaginatedFileResponse;
  PaymentPlan: PaymentPlan;
  PaymentStatusResponse: PaymentStatusResponse;
  PersonalQuotaResponse: PersonalQuotaResponse;
  Project: Project;
  ProjectFolder: ProjectFolder;
  ProjectStatistics: ProjectStatistics;
  ProjectUser: ProjectUser;
  S3Credentials: S3Credentials;
  S3FileListResponse: S3FileListResponse;
  SyncResult: SyncResult;
  TransferStatus: TransferStatus;
  UpdateInfo: UpdateInfo;
  UploadSession: UploadSession;
  UserProfile: UserProfile;
}
