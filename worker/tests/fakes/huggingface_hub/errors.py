"""The hub's error classes with the real package's hierarchy (huggingface_hub.errors).

The errors module imports the base error and the response of the HTTP client that the hub is built
on: httpx2 in the pinned 2.x (httpx in 1.x, requests before). Every HTTP answer of the hub is an
HfHubHTTPError, which is both that client's error and an OSError; what the disk cache lacks while
the hub cannot be reached is a LocalEntryNotFoundError, a FileNotFoundError.
"""

from httpx2 import HTTPError, Response


class OfflineModeIsEnabled(ConnectionError):
    pass


class HfHubHTTPError(HTTPError, OSError):
    def __init__(self, message, *, response, server_message=None):
        self.request_id = None
        self.server_message = server_message
        self.response = response
        self.request = response.request
        super().__init__(message)


class RepositoryNotFoundError(HfHubHTTPError):
    repo_id = None
    repo_type = None


class GatedRepoError(RepositoryNotFoundError):
    pass


class DisabledRepoError(HfHubHTTPError):
    pass


class RevisionNotFoundError(HfHubHTTPError):
    repo_id = None
    repo_type = None


class EntryNotFoundError(Exception):
    pass


class RemoteEntryNotFoundError(HfHubHTTPError, EntryNotFoundError):
    repo_id = None
    repo_type = None


class LocalEntryNotFoundError(FileNotFoundError, EntryNotFoundError):
    def __init__(self, message):
        super().__init__(message)


class IncompleteSnapshotError(LocalEntryNotFoundError):
    def __init__(self, message, snapshot_path):
        super().__init__(message)
        self.snapshot_path = snapshot_path


class BadRequestError(HfHubHTTPError, ValueError):
    pass
