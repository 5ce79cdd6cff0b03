export function ExtractPage() {
  return <h1>자막 추출</h1>;
}
