// sprax.geom.PerspectiveProjection: field of view, focal length and
// projection centre of a 3D display subtree (natives of
// zemplar::PerspectiveProjectionObject over a Viewport3D); the compiled half
// is the constructor.

package sprax.geom {

[native(cls="PerspectiveProjectionClass", instance="PerspectiveProjectionObject")]
public class PerspectiveProjection {
    public function PerspectiveProjection();

    [native] private function ctor():void;
    [native] public function get fieldOfView():Number;
    [native] public function set fieldOfView(fieldOfViewAngleInDegrees:Number):void;
    [native] public function get focalLength():Number;
    [native] public function set focalLength(value:Number):void;
    [native] public function get projectionCenter():Point;
    [native] public function set projectionCenter(p:Point):void;
    [native] public function toMatrix3D():Matrix3D;
}

}
