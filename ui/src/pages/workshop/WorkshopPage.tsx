export function WorkshopPage() {
  return <h1>자막 작업실</h1>;
}
