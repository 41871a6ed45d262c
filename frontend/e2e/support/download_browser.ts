import type { Page } from "playwright-core";

// Opens the download browser from the dashboard on the test's project. Reopening starts on the
// first project of the list again, so the project is chosen every time.
export async function openBrowser(page: Page, projectName: string) {
  await page.getByRole("button", { name: "Download Files", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Download Browser" });
  await dialog.getByLabel("Select Project").selectOption({ label: projectName });
  await dialog.getByText(`Browsing: ${projectName}`, { exact: true }).waitFor();
  return dialog;
}
