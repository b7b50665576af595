// sprax.display.Stage: the script face of one display list's root
// (zemplar::StageObject); only the player makes one. Its presentation
// members come with the stage's own issue.

package sprax.display {

[native(cls="StageClass", instance="StageObject")]
public class Stage extends DisplayObjectContainer {
    public function Stage();
}

}
